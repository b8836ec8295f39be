// fuzz_patched: structure-aware. A small valid container is written once by
// the container builder; each input is a list of patches laid over a copy of
// it, and the patched container goes through the steps of fuzz_open and
// fuzz_compile. Changing a few bytes of a sound container reaches the walks
// over folders, the blockstore and block tables far sooner than mutating a
// whole file does.
//
// Input: patches one after another, each
//   u32 LE  offset (taken modulo the container's size)
//   u8      length n (at most 255)
//   n bytes laid over the container from the offset, cut at its end
// A trailing partial patch is ignored; at most kMaxPatches are applied.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "FuzzContainers.h"
#include "FuzzSupport.h"

namespace {

constexpr size_t kMaxPatches = 64;

const std::vector<uint8_t>& base()
{
    static const std::vector<uint8_t> bytes =
        orvane::fuzz::BaseContainerBytes(orvane::fuzz::Scratch::Get().folder() + "/base.vib");
    return bytes;
}

void applyPatches(const uint8_t* data, size_t size, std::vector<uint8_t>& container)
{
    size_t at = 0;
    for (size_t applied = 0; applied < kMaxPatches && at + 5 <= size; ++applied) {
        const uint32_t offset = uint32_t(data[at]) | uint32_t(data[at + 1]) << 8 | uint32_t(data[at + 2]) << 16
                                | uint32_t(data[at + 3]) << 24;
        const size_t length = data[at + 4];
        at += 5;
        if (length > size - at)
            break;
        const size_t where = offset % container.size();
        std::memcpy(container.data() + where, data + at, std::min(length, container.size() - where));
        at += length;
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    base();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace orvane::fuzz;
    // Kept between inputs: a fresh container-sized allocation per input costs more than the run.
    static std::vector<uint8_t> container;
    container = base();
    applyPatches(data, size, container);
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
