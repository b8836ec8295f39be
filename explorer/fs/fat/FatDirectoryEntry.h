#pragma once
// One file or folder as a FAT folder lists it: its name (the long name when
// its pieces are whole and belong to it, else the short one), its attributes,
// first cluster, size and times (seconds since 1970, the volume's local times
// read as UTC), and where its short entry lies.

#include <cstdint>
#include <string>

#include "FatFormat.h"

namespace orvane {

struct FatDirectoryEntry {
    std::string name;
    uint8_t attributes = 0;
    uint32_t firstCluster = 0;
    uint32_t size = 0;
    int64_t created = 0;
    int64_t modified = 0;
    int64_t accessed = 0;
    uint64_t offset = 0;        // the short entry's byte offset from the volume's start

    bool isFolder() const { return (attributes & fat::entry::kFolder) != 0; }
};

} // namespace orvane
