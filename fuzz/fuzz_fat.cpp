// fuzz_fat: the input is a disk holding a FAT or exFAT file system at LBA 0.
// Mounts it (as FAT, else as exFAT) and exercises it as every file system
// harness does (FuzzSupport.h).

#include <cstddef>
#include <cstdint>
#include <vector>

#include "ExfatVolume.h"
#include "FatVolume.h"
#include "FuzzSupport.h"
#include "MemorySource.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace orvane;
    const MemorySource disk(std::vector<uint8_t>(data, data + size));
    FatVolume fat(disk);
    if (fat.mount(0).ok()) {
        fuzz::ExerciseVolume(disk, fat, data, size);
        return 0;
    }
    ExfatVolume exfat(disk);
    if (exfat.mount(0).ok())
        fuzz::ExerciseVolume(disk, exfat, data, size);
    return 0;
}
