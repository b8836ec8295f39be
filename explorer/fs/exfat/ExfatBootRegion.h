#pragma once
// The boot region of an exFAT volume: its boot sector's geometry, checked
// against its own limits, and the region's checksum (the twelfth sector
// repeats it). The main region is taken when its checksum holds, else the
// backup region that follows it.

#include <cstdint>
#include <string>

#include "ByteSource.h"
#include "ByteSpan.h"
#include "FatLayout.h"
#include "ReadOutcome.h"

namespace orvane {

struct ExfatBootRegion {
    FatLayout layout;           // the table and the cluster heap, read as a FAT volume's
    uint32_t rootCluster = 0;
    bool fromBackup = false;    // the main region's checksum failed and the backup's held

    // Whether a sector starts an exFAT boot sector (jump, name and the zeros where FAT keeps its parameters).
    static bool LooksLikeExfat(ByteSpan sector);
    // Reads and checks the region of the volume at `volumeOffset` on `disk`;
    // `partitionBytes` bounds the volume.
    static ReadOutcome<ExfatBootRegion> Read(const ByteSource& disk, uint64_t volumeOffset, uint64_t partitionBytes);
    // The region's checksum over its first eleven sectors (the volume flags and
    // the percentage in use left out).
    static uint32_t Checksum(ByteSpan elevenSectors, uint32_t bytesPerSector);

private:
    static ReadOutcome<ExfatBootRegion> readRegion(const ByteSource& disk, uint64_t start, uint32_t assumedSectorBytes,
                                                   uint64_t partitionBytes);
};

} // namespace orvane
