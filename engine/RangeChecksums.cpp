#include "RangeChecksums.h"

#include <algorithm>

#include "ContainerFile.h"
#include "Crc32.h"
#include "Crc32c.h"

namespace orvane {

namespace {
constexpr size_t kChunk = 1 << 20;
} // namespace

bool RangeChecksums::Of(uint64_t offset, uint64_t length, uint32_t& crc)
{
    RangeCrcs crcs;
    if (!Of(offset, length, crcs))
        return false;
    crc = crcs.crc32c;
    return true;
}

bool RangeChecksums::Of(uint64_t offset, uint64_t length, RangeCrcs& crcs)
{
    const auto key = std::make_pair(offset, length);
    if (const auto found = known_.find(key); found != known_.end()) {
        crcs = found->second;
        return true;
    }
    const uint64_t size = file_.GetSize();
    const uint64_t readable = offset >= size ? 0 : std::min(length, size - offset);
    if (readable > budget_)
        return false;
    budget_ -= readable;
    crcs = compute(offset, length, readable);
    known_.emplace(key, crcs);
    return true;
}

RangeCrcs RangeChecksums::compute(uint64_t offset, uint64_t length, uint64_t readable)
{
    if (chunk_.size() < std::min<uint64_t>(readable, kChunk))
        chunk_.resize(size_t(std::min<uint64_t>(readable, kChunk)));
    RangeCrcs crcs;
    uint64_t done = 0;
    while (done < readable) {
        const size_t want = size_t(std::min<uint64_t>(readable - done, chunk_.size()));
        const int64_t got = file_.ReadAt(offset + done, chunk_.data(), want);
        if (got <= 0)
            break;
        crcs.crc32c = Crc32c::Extend(crcs.crc32c, chunk_.data(), size_t(got));
        crcs.crc32 = Crc32::Extend(crcs.crc32, chunk_.data(), size_t(got));
        done += uint64_t(got);
    }
    crcs.crc32c = Crc32c::ExtendZeros(crcs.crc32c, length - done);
    crcs.crc32 = Crc32::ExtendZeros(crcs.crc32, length - done);
    return crcs;
}

} // namespace orvane
