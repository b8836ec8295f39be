#pragma once
// The small containers the harnesses start from, written by the container
// builder: a few folders and stored files of a few blocks, banks of 16 pages
// and a short bank table, so that a container is the 1 MiB header and slot
// area plus some tens of KiB.

#include <cstdint>
#include <string>
#include <vector>

namespace orvane::fuzz {


// The names of the seed containers, in the order WriteSeedContainer knows them.
std::vector<std::string> SeedContainerNames();

// Writes seed container `name` to `path`; false for an unknown name.
bool WriteSeedContainer(const std::string& name, const std::string& path);

// The container fuzz_patched patches: the increment seed's bytes, written
// to `scratchPath` and read back (the file is removed).
std::vector<uint8_t> BaseContainerBytes(const std::string& scratchPath);

// The containers fuzz_patched and fuzz_save read: the base container with
// the input's patches laid over it. Input: patches one after another, each
//   u32 LE  offset (taken modulo the container's size)
//   u8      length n (at most 255)
//   n bytes laid over the container from the offset, cut at its end
// A trailing partial patch is ignored; at most kMaxPatches are applied.
class PatchedContainer {
public:
    static constexpr size_t kMaxPatches = 64;

    // The base: the increment seed's bytes, written once.
    static const std::vector<uint8_t>& Base();
    // The base patched by `data`; the same buffer serves every input.
    static const std::vector<uint8_t>& Of(const uint8_t* data, size_t size);
};

} // namespace orvane::fuzz
