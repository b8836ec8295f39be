// fuzz_patched: structure-aware. A small valid container is written once by
// the container builder; each input is a list of patches laid over a copy of
// it, and the patched container goes through the steps of fuzz_open and
// fuzz_compile. Changing a few bytes of a sound container reaches the walks
// over folders, the blockstore and block tables far sooner than mutating a
// whole file does. The input's form: PatchedContainer in FuzzContainers.h.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzContainers.h"
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    orvane::fuzz::PatchedContainer::Base();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace orvane::fuzz;
    const std::vector<uint8_t>& container = PatchedContainer::Of(data, size);
    const Scratch& scratch = Scratch::Get();
    scratch.Prepare(container.data(), container.size());
    orvane::BackupStorage storage;
    PrepareStorage(storage);
    if (OpenContainer(storage, scratch.ContainerPath())) {
        ListTree(storage);
        CompileAndReadFiles(storage);
    }
    storage.Close();
    return 0;
}
