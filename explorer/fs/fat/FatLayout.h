#pragma once
// Where a FAT volume (or an exFAT one, whose table is read the same way) keeps its tables, its root folder and its clusters, as
// its boot sector says: checked as a whole before anything is read through it
// (every region inside the volume, the cluster count inside what the table's
// width can number), so a reader need not check the geometry again.

#include <cstdint>
#include <string>

#include "ByteSpan.h"
#include "ReadOutcome.h"

namespace orvane {

struct FatLayout {
    // exFAT keeps a table of 32-bit entries of its own kind (no reserved bits, all ones ends a chain).
    enum class Width { Fat12 = 12, Fat16 = 16, Fat32 = 32, Exfat = 64 };

    Width width = Width::Fat32;
    uint32_t bytesPerSector = 0;      // the volume's own sectors
    uint32_t sectorsPerCluster = 0;
    uint32_t fatCount = 0;
    uint64_t fatSectors = 0;          // of one table
    uint64_t firstFatSector = 0;      // the reserved sectors
    uint32_t rootEntries = 0;         // FAT12/16: the fixed root folder's entries
    uint64_t rootSector = 0;          // FAT12/16: where the fixed root folder starts
    uint32_t rootCluster = 0;         // FAT32: the root folder's first cluster
    uint64_t firstDataSector = 0;     // cluster 2
    uint64_t clusterCount = 0;
    uint64_t totalSectors = 0;
    uint8_t media = 0;
    // -1 when every table is kept alike; else the only one kept (FAT32 without mirroring).
    int activeFat = -1;

    uint32_t clusterBytes() const { return bytesPerSector * sectorsPerCluster; }
    uint64_t volumeBytes() const { return totalSectors * bytesPerSector; }
    // Byte offsets from the volume's start.
    uint64_t fatOffset(uint32_t index) const { return (firstFatSector + uint64_t(index) * fatSectors) * bytesPerSector; }
    uint64_t clusterOffset(uint32_t cluster) const
    {
        return (firstDataSector + uint64_t(cluster - 2) * sectorsPerCluster) * bytesPerSector;
    }
    uint64_t rootOffset() const { return rootSector * bytesPerSector; }
    bool isCluster(uint64_t cluster) const { return cluster >= 2 && cluster - 2 < clusterCount; }
    const char* name() const;

    // The layout a boot sector describes, or why it describes none; `volumeBytes`
    // bounds it (the partition's size, or 0 when it is not known).
    static ReadOutcome<FatLayout> FromBootSector(ByteSpan sector, uint64_t partitionBytes);
    // Whether a boot sector describes a FAT volume at all: the jump, a sane
    // parameter block, and not the OEM names of NTFS or exFAT.
    static bool LooksLikeFat(ByteSpan sector);
};

} // namespace orvane
