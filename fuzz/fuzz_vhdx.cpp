// fuzz_vhdx: the input is a virtual-disk file (VHDX or VHD), packed as the
// container harnesses take theirs (PackedContainer.h: the file's all-zero
// pages left out). The disk inside it is opened, its partition table read,
// and its first MiB, a stretch across two blocks and its last sector read. A
// differencing disk is given the same bytes as its parent, once: the chain's
// guard ends there.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "MemorySource.h"
#include "PackedContainer.h"
#include "PartitionVolume.h"
#include "WrappedDisk.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace orvane;
    const std::vector<uint8_t>& file = fuzz::PackedContainer::Unpack(data, size);
    const MemorySource source(file);
    // The same bytes, not owned: the source outlives the disk.
    const std::shared_ptr<const ByteSource> parent(&source, [](const ByteSource*) {});
    WrappedDisk wrapped;
    const auto finder = [&parent](const std::string&, const VirtualDisk::ParentLink&) {
        return WrappedDisk::ParentFile{"parent", parent};
    };
    if (!wrapped.open(source, "child", finder).ok())
        return 0;
    const ByteSource& disk = wrapped.disk();
    static std::vector<uint8_t> out(1 << 20);
    disk.read(0, std::min<uint64_t>(disk.size(), out.size()), out.data());
    if (disk.size() > 3 << 20)
        disk.read((1 << 20) - 4096, 8192, out.data());
    if (disk.size() >= 512)
        disk.read(disk.size() - 512, 512, out.data());
    PartitionVolume volume(disk);
    std::vector<PartitionRecord> records;
    volume.readPartitions(records);
    return 0;
}
