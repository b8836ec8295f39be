// fuzz_ext: the input is a disk holding an ext file system at LBA 0. Mounts
// it and exercises it as every file system harness does (FuzzSupport.h).

#include <cstddef>
#include <cstdint>
#include <vector>

#include "ExtVolume.h"
#include "FuzzSupport.h"
#include "MemorySource.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace orvane;
    const MemorySource disk(std::vector<uint8_t>(data, data + size));
    ExtVolume volume(disk);
    if (volume.mount(0).ok())
        fuzz::ExerciseVolume(disk, volume, data, size);
    return 0;
}
