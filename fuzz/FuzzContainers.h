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

} // namespace orvane::fuzz
