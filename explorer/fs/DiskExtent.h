#pragma once
// One run of a node's data on the disk, in 512-byte sectors from the disk's
// start. A hole (an NTFS sparse run, an ext uninitialised extent or a gap in a
// block map) holds no sectors of its own: it reads as zeros, and its firstLba
// means nothing. Mapping a hole onto real sectors would hand out another
// file's data.

#include <cstdint>

namespace orvane {

struct DiskExtent {
    uint64_t firstLba = 0;
    uint64_t sectorCount = 0;
    bool hole = false;

    static DiskExtent Data(uint64_t firstLba, uint64_t sectorCount) { return {firstLba, sectorCount, false}; }
    static DiskExtent Hole(uint64_t sectorCount) { return {0, sectorCount, true}; }
};

} // namespace orvane
