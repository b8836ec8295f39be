// fuzz_xfs: the input is a disk holding an XFS file system at LBA 0. Mounts
// it and exercises it as FuzzVolume.h says (links among the entries too), the
// named nodes being the eight inodes in the input's last thirty-two bytes
// (u32 each, big-endian as XFS keeps its numbers).

#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzVolume.h"
#include "MemorySource.h"
#include "XfsVolume.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace orvane;
    const MemorySource disk(std::vector<uint8_t>(data, data + size));
    XfsVolume volume(disk);
    if (!volume.mount(0).ok())
        return 0;
    std::vector<uint64_t> named;
    for (size_t i = 0; i < 8 && i * 4 + 4 <= size; ++i) {
        const uint8_t* at = data + size - 4 * (i + 1);
        named.push_back(uint64_t(at[0]) << 24 | uint64_t(at[1]) << 16 | uint64_t(at[2]) << 8 | at[3]);
    }
    fuzz::ExerciseVolume(volume, disk, named);
    return 0;
}
