// fuzz_compile: the input is a container file, packed (PackedContainer.h).
// Every stored file in its root and in the root's folders has its allocation
// compiled and is read through the stored-file reader, the first two with the
// block check on (at most a few MiB per input).

#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzSupport.h"
#include "PackedContainer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace orvane::fuzz;
    const Scratch& scratch = Scratch::Get();
    const std::vector<uint8_t>& container = PackedContainer::Unpack(data, size);
    scratch.Prepare(container.data(), container.size());
    orvane::BackupStorage storage;
    PrepareStorage(storage);
    if (OpenContainer(storage, scratch.ContainerPath()))
        CompileAndReadFiles(storage);
    storage.Close();
    return 0;
}
