// fuzz_open: the input is a container file, packed (PackedContainer.h). It is
// opened through the opening sequence and, when it opens, its tree is listed
// folder by folder.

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
        ListTree(storage);
    storage.Close();
    return 0;
}
