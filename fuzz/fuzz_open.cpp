// fuzz_open: the input is a container file. It is opened through the opening
// sequence and, when it opens, its tree is listed folder by folder.

#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace orvane::fuzz;
    const Scratch& scratch = Scratch::Get();
    scratch.Prepare(data, size);
    orvane::BackupStorage storage;
    PrepareStorage(storage);
    if (OpenContainer(storage, scratch.ContainerPath()))
        ListTree(storage);
    storage.Close();
    return 0;
}
