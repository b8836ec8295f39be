// fuzz_ext: the input is a disk holding an ext file system at LBA 0. Mounts
// it and exercises it as FuzzVolume.h says, the named nodes being the eight
// inodes in the input's last sixteen bytes (u16 each).

#include <cstddef>
#include <cstdint>
#include <vector>

#include "ExtVolume.h"
#include "FuzzVolume.h"
#include "MemorySource.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace orvane;
    const MemorySource disk(std::vector<uint8_t>(data, data + size));
    ExtVolume volume(disk);
    if (!volume.mount(0).ok())
        return 0;
    std::vector<uint64_t> named;
    for (size_t i = 0; i < 8 && i * 2 + 2 <= size; ++i) {
        const uint8_t* at = data + size - 2 * (i + 1);
        named.push_back(uint64_t(at[0]) | uint64_t(at[1]) << 8);
    }
    fuzz::ExerciseVolume(volume, disk, named);
    return 0;
}
