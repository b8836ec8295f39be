// fuzz_fat: the input is a disk holding a FAT or exFAT file system at LBA 0.
// Mounts it (as FAT, else as exFAT) and exercises it as FuzzVolume.h says,
// the named nodes being the eight in the input's last sixteen bytes (u16
// each: entry offsets / 32 on FAT).

#include <cstddef>
#include <cstdint>
#include <vector>

#include "ExfatVolume.h"
#include "FatVolume.h"
#include "FuzzVolume.h"
#include "MemorySource.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace orvane;
    const MemorySource disk(std::vector<uint8_t>(data, data + size));
    std::vector<uint64_t> named;
    for (size_t i = 0; i < 8 && i * 2 + 2 <= size; ++i) {
        const uint8_t* at = data + size - 2 * (i + 1);
        named.push_back(uint64_t(at[0]) | uint64_t(at[1]) << 8);
    }
    FatVolume fat(disk);
    if (fat.mount(0).ok()) {
        fuzz::ExerciseVolume(fat, disk, named);
        return 0;
    }
    ExfatVolume exfat(disk);
    if (exfat.mount(0).ok())
        fuzz::ExerciseVolume(exfat, disk, named);
    return 0;
}
