// fuzz_vhdx: the input is a virtual-disk file (VHDX or VHD), packed as the
// container harnesses take theirs (PackedContainer.h: the file's all-zero
// pages left out). The disk inside it is opened, its partition table read,
// and its first MiB, a stretch across two blocks and its last sector read.

#include <algorithm>
#include <cstddef>
#include <cstdint>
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
    WrappedDisk wrapped;
    if (!wrapped.open(source).ok())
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
