#include "WrappedDisk.h"

#include "VhdSource.h"
#include "VhdxSource.h"

namespace orvane {

ReadResult WrappedDisk::open(const ByteSource& file)
{
    file_ = &file;
    inner_.reset();
    wrapper_ = "raw";
    warnings_.clear();
    if (VhdSource::Probe(file))
        return openVhd(file);
    if (!VhdxSource::Probe(file))
        return ReadResult::Ok(0);
    ReadOutcome<std::unique_ptr<VhdxSource>> vhdx = VhdxSource::Open(file);
    if (!vhdx)
        return vhdx.problem();
    wrapper_ = "VHDX";
    warnings_ = vhdx.value()->warnings();
    inner_ = std::move(vhdx.value());
    return ReadResult::Ok(0);
}

ReadResult WrappedDisk::openVhd(const ByteSource& file)
{
    ReadOutcome<std::unique_ptr<VhdSource>> vhd = VhdSource::Open(file);
    if (!vhd)
        return vhd.problem();
    wrapper_ = vhd.value()->kindName();
    warnings_ = vhd.value()->warnings();
    inner_ = std::move(vhd.value());
    return ReadResult::Ok(0);
}

} // namespace orvane
