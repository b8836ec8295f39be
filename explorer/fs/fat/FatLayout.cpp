/*
 * Checks a boot sector field by field and works out where the tables, the fixed root folder and
 * cluster 2 lie, refusing with a reason at the first field out of range. The cluster count alone
 * picks FAT12, FAT16 or FAT32. The table must hold an entry for every cluster, so code that reads
 * through the layout can rely on its offsets.
 */
#include "FatLayout.h"

#include <algorithm>
#include <cstring>

#include "FatFormat.h"

namespace orvane {

namespace {

bool isPowerOfTwo(uint64_t value) { return value != 0 && (value & (value - 1)) == 0; }

ReadOutcome<FatLayout> refused(const std::string& why)
{
    return ReadOutcome<FatLayout>::Failed(ReadProblem::Corrupt, "not a FAT boot sector: " + why);
}

bool namedAs(ByteSpan sector, const char* oemName)
{
    return sector.contains(fat::boot::kOemName, 8) && std::memcmp(sector.data() + fat::boot::kOemName, oemName, 8) == 0;
}

} // namespace

const char* FatLayout::name() const
{
    switch (width) {
    case Width::Fat12:
        return "FAT12";
    case Width::Fat16:
        return "FAT16";
    case Width::Fat32:
        return "FAT32";
    case Width::Exfat:
        return "exFAT";
    }
    // Reached only for a width outside the four named ones.
    return "FAT";
}

bool FatLayout::LooksLikeFat(ByteSpan sector)
{
    // A partition size of 0 skips the bound against the partition, so only the sector itself is
    // judged.
    return FromBootSector(sector, 0).ok();
}

ReadOutcome<FatLayout> FatLayout::FromBootSector(ByteSpan s, uint64_t partitionBytes)
{
    namespace b = fat::boot;
    if (s.size() < fat::kSectorSize)
        return refused("fewer than 512 bytes");
    if (s.u8(b::kJump) != b::kShortJump && s.u8(b::kJump) != b::kNearJump)
        return refused("it does not start with a jump");
    // An NTFS or exFAT boot sector is turned away by its OEM name before its parameter block is
    // read as FAT.
    if (namedAs(s, "NTFS    ") || namedAs(s, "EXFAT   "))
        return refused("it is named as another file system's");
    FatLayout l;
    l.bytesPerSector = s.u16le(b::kBytesPerSector);
    if (l.bytesPerSector < 512 || l.bytesPerSector > 4096 || !isPowerOfTwo(l.bytesPerSector))
        return refused("sector size " + std::to_string(l.bytesPerSector));
    l.sectorsPerCluster = s.u8(b::kSectorsPerCluster);
    if (!isPowerOfTwo(l.sectorsPerCluster) || l.sectorsPerCluster > b::kMaxSectorsPerCluster)
        return refused("sectors per cluster " + std::to_string(l.sectorsPerCluster));
    l.firstFatSector = s.u16le(b::kReservedSectors);
    l.fatCount = s.u8(b::kFatCount);
    if (l.firstFatSector == 0 || l.fatCount == 0 || l.fatCount > b::kMaxFatCount)
        return refused("reserved sectors " + std::to_string(l.firstFatSector) + ", tables " + std::to_string(l.fatCount));
    l.rootEntries = s.u16le(b::kRootEntries);
    // The 16-bit counts are used when nonzero; a 0 there sends the reader to the 32-bit fields.
    l.totalSectors = s.u16le(b::kTotalSectors16) != 0 ? s.u16le(b::kTotalSectors16) : s.u32le(b::kTotalSectors32);
    l.fatSectors = s.u16le(b::kFatSectors16) != 0 ? s.u16le(b::kFatSectors16) : s.u32le(b::kFatSectors32);
    l.media = s.u8(b::kMedia);
    if (l.totalSectors == 0 || l.fatSectors == 0)
        return refused("it counts no sectors or no table sectors");
    // Sectors are counted in the volume's own size: a 1 MiB partition allows 2048 sectors of 512
    // bytes or 256 of 4096.
    if (partitionBytes != 0 && l.totalSectors > partitionBytes / l.bytesPerSector)
        return ReadOutcome<FatLayout>::Failed(ReadProblem::Corrupt, "the FAT volume's " + std::to_string(l.totalSectors)
                                                                      + " sectors reach past its partition");

    // The fixed root folder's size is rounded up to whole sectors: 512 entries of 32 bytes fill 32
    // sectors of 512, and FAT32's 0 entries give 0.
    const uint64_t rootSectors = (uint64_t(l.rootEntries) * fat::entry::kSize + l.bytesPerSector - 1) / l.bytesPerSector;
    l.rootSector = l.firstFatSector + uint64_t(l.fatCount) * l.fatSectors;
    l.firstDataSector = l.rootSector + rootSectors;
    if (l.firstDataSector >= l.totalSectors)
        return refused("its tables and root folder fill the whole volume");
    // A partial cluster at the volume's end is dropped.
    l.clusterCount = (l.totalSectors - l.firstDataSector) / l.sectorsPerCluster;
    l.width = l.clusterCount <= fat::kMaxFat12Clusters   ? Width::Fat12
              : l.clusterCount <= fat::kMaxFat16Clusters ? Width::Fat16
                                                         : Width::Fat32;
    if (l.width == Width::Fat32) {
        if (l.rootEntries != 0 || s.u16le(b::kFatSectors16) != 0)
            return refused("a FAT32 volume with a fixed root folder");
        // Entries are 28 bits wide, so the count is cut to the most clusters the table can number.
        l.clusterCount = std::min<uint64_t>(l.clusterCount, fat::kMaxFat32Clusters);
        l.rootCluster = s.u32le(b::kRootCluster);
        if (!l.isCluster(l.rootCluster))
            return refused("root folder cluster " + std::to_string(l.rootCluster) + " is not a cluster of the volume");
        const uint16_t flags = s.u16le(b::kExtendedFlags);
        // With bit 7 set, only the table named in bits 0-3 is kept, and it must be one of the
        // volume's tables.
        if (flags & b::kMirroringDisabled) {
            l.activeFat = flags & b::kActiveFatMask;
            if (uint32_t(l.activeFat) >= l.fatCount)
                return refused("active table " + std::to_string(l.activeFat) + " of " + std::to_string(l.fatCount));
        }
    } else if (l.rootEntries == 0) {
        return refused("a " + std::string(l.name()) + " volume without a root folder");
    }
    // Every cluster must have an entry in the table.
    const uint64_t entryBits = l.width == Width::Fat12 ? 12 : l.width == Width::Fat16 ? 16 : 32;
    // Two extra entries cover clusters 0 and 1: a FAT16 volume of 65524 clusters needs 1048416
    // bits, which 256 sectors of 512 bytes (1048576 bits) hold.
    if ((l.clusterCount + 2) * entryBits > l.fatSectors * l.bytesPerSector * 8)
        return refused("its table of " + std::to_string(l.fatSectors) + " sectors cannot hold "
                       + std::to_string(l.clusterCount) + " clusters");
    return l;
}

} // namespace orvane
