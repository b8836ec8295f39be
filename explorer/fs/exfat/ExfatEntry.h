#pragma once
// One file or folder as an exFAT folder lists it: what its entry set holds
// (name, attributes, times as seconds since 1970 UTC, its clusters and
// lengths) and where its file entry lies.

#include <cstdint>
#include <string>

#include "ExfatFormat.h"

namespace orvane {

struct ExfatEntry {
    std::string name;
    uint16_t attributes = 0;
    uint32_t firstCluster = 0;
    bool contiguous = false;         // NoFatChain: the clusters follow each other
    uint64_t dataLength = 0;
    uint64_t validDataLength = 0;    // bytes past it read as zeros
    int64_t created = 0;
    int64_t modified = 0;
    int64_t accessed = 0;
    uint64_t offset = 0;             // the file entry's byte offset from the volume's start
    std::string problem;             // what of its set failed a check; empty when it holds

    bool isFolder() const { return (attributes & exfat::file::kFolder) != 0; }
};

} // namespace orvane
