/*
 * Reads an exFAT volume's boot region and turns it into a FatLayout plus the root folder's
 * cluster. Read tries the main region first. readRegion parses the region's boot sector through
 * fromBootSector, which checks the geometry against itself and against the partition's size. It
 * then reads all twelve sectors and requires every 32-bit word of the twelfth to equal the
 * Checksum of the first eleven. When the main region fails, the backup is tried at each sector
 * size from 512 to 4096 bytes, because where it lies depends on a size only its own boot sector
 * states.
 */
#include "ExfatBootRegion.h"

#include <cstring>
#include <vector>

#include "ExfatFormat.h"

namespace orvane {

namespace {

ReadOutcome<ExfatBootRegion> refused(const std::string& why)
{
    // Every geometry refusal is reported as Corrupt and carries the same prefix.
    return ReadOutcome<ExfatBootRegion>::Failed(ReadProblem::Corrupt, "not an exFAT boot sector: " + why);
}

// The geometry of one boot sector, checked; the checksum is the caller's.
ReadOutcome<ExfatBootRegion> fromBootSector(ByteSpan s, uint64_t partitionBytes)
{
    namespace b = exfat::boot;
    if (!ExfatBootRegion::LooksLikeExfat(s))
        return refused("no jump, name or zeroed parameter block");
    const uint32_t sectorShift = s.u8(b::kBytesPerSectorShift), clusterShift = s.u8(b::kSectorsPerClusterShift);
    // Shifts 9 to 12 mean 512- to 4096-byte sectors. The cluster bound is written as 25 minus
    // sectorShift, which cannot wrap once sectorShift is at most 12. For example, sector shift 9
    // allows a cluster shift of up to 16.
    if (sectorShift < 9 || sectorShift > 12 || clusterShift > b::kMaxClusterShiftSum - sectorShift)
        return refused("sector shift " + std::to_string(sectorShift) + ", cluster shift " + std::to_string(clusterShift));
    ExfatBootRegion region;
    FatLayout& l = region.layout;
    l.width = FatLayout::Width::Exfat;
    l.bytesPerSector = 1u << sectorShift;
    l.sectorsPerCluster = 1u << clusterShift;
    l.totalSectors = s.u64le(b::kVolumeLength);
    l.firstFatSector = s.u32le(b::kFatOffset);
    l.fatSectors = s.u32le(b::kFatLength);
    l.fatCount = s.u8(b::kFatCount);
    l.firstDataSector = s.u32le(b::kClusterHeapOffset);
    l.clusterCount = s.u32le(b::kClusterCount);
    l.media = 0xF8;
    if (l.fatCount != 1 && l.fatCount != 2)
        return refused(std::to_string(l.fatCount) + " tables");
    // With one table, activeFat keeps FatLayout's default. With two, bit 0 of the volume flags
    // picks the live one.
    if (l.fatCount == 2)
        l.activeFat = s.u16le(b::kVolumeFlags) & b::kActiveFatFlag;
    // A partitionBytes of 0 means no bound is known, and then only a zero length is refused. A 1
    // MiB partition with 512-byte sectors allows at most 2048 sectors.
    if (l.totalSectors == 0 || (partitionBytes != 0 && l.totalSectors > partitionBytes / l.bytesPerSector))
        return ReadOutcome<ExfatBootRegion>::Failed(ReadProblem::Corrupt, "the exFAT volume's " + std::to_string(l.totalSectors)
                                                                             + " sectors reach past its partition");
    // The table must start after both boot regions (24 sectors), and all its copies must end
    // before the cluster heap. The 64-bit product keeps fatCount times fatSectors from wrapping.
    if (l.firstFatSector < 2 * exfat::kBootRegionSectors || l.fatSectors == 0
        || l.firstFatSector + uint64_t(l.fatCount) * l.fatSectors > l.firstDataSector)
        return refused("its table (sector " + std::to_string(l.firstFatSector) + ", " + std::to_string(l.fatSectors)
                       + " sectors) does not lie between the boot regions and the cluster heap");
    // Testing firstDataSector against totalSectors first keeps the subtraction from wrapping. The
    // division counts the whole clusters the heap has room for.
    if (l.clusterCount == 0 || l.firstDataSector > l.totalSectors
        || l.clusterCount > (l.totalSectors - l.firstDataSector) / l.sectorsPerCluster)
        return refused(std::to_string(l.clusterCount) + " clusters do not fit in the volume");
    // Each cluster takes a 4-byte table entry, and the table holds two entries beyond the cluster
    // count. For example, 1000 clusters need 4008 bytes: eight 512-byte sectors pass and seven are
    // refused.
    if ((l.clusterCount + 2) * 4 > l.fatSectors * l.bytesPerSector)
        return refused("its table cannot hold " + std::to_string(l.clusterCount) + " clusters");
    region.rootCluster = s.u32le(b::kRootCluster);
    // The root must be one of the volume's clusters as the layout counts them.
    if (!l.isCluster(region.rootCluster))
        return refused("root folder cluster " + std::to_string(region.rootCluster) + " is not a cluster of the volume");
    return region;
}

} // namespace

bool ExfatBootRegion::LooksLikeExfat(ByteSpan s)
{
    namespace b = exfat::boot;
    // A span shorter than 512 bytes is refused before any field is read from it.
    if (s.size() < 512 || s.u8(b::kJump) != 0xEB || std::memcmp(s.data() + b::kName, "EXFAT   ", 8) != 0)
        return false;
    for (size_t i = 0; i < b::kMustBeZeroLength; ++i)
        if (s.u8(b::kMustBeZero + i) != 0)
            return false;
    return true;
}

uint32_t ExfatBootRegion::Checksum(ByteSpan sectors, uint32_t bytesPerSector)
{
    uint32_t sum = 0;
    // The sum covers at most eleven sectors, and a shorter span is summed as far as it goes.
    const size_t length = std::min<size_t>(sectors.size(), size_t(11) * bytesPerSector);
    for (size_t i = 0; i < length; ++i) {
        // Skipping these three bytes means regions that differ only in their flags or in-use
        // figure give the same sum.
        if (i == exfat::boot::kVolumeFlags || i == exfat::boot::kVolumeFlags + 1 || i == exfat::boot::kPercentInUse)
            continue;
        // The sum is rotated right by one bit and then the byte is added. For example, sum 3 with
        // byte 0x10 gives 0x80000000 + 1 + 0x10 = 0x80000011.
        sum = ((sum & 1) ? 0x80000000u : 0) + (sum >> 1) + sectors.data()[i];
    }
    return sum;
}

// The region at `start`, when its boot sector parses and, for the backup, its
// sector size is the one assumed in finding it; then its checksum must hold.
ReadOutcome<ExfatBootRegion> ExfatBootRegion::readRegion(const ByteSource& disk, uint64_t start, uint32_t assumedSectorBytes,
                                                           uint64_t partitionBytes)
{
    // Only 512 bytes are read at first, since the sector size is unknown until the boot sector is
    // parsed and 512 is the smallest size allowed.
    std::vector<uint8_t> first(512);
    ReadResult read = disk.read(start, first.size(), first.data());
    if (!read.ok())
        return ReadOutcome<ExfatBootRegion>::Failed(read.problem, read.Text());
    ReadOutcome<ExfatBootRegion> region = fromBootSector(ByteSpan(first.data(), first.size()), partitionBytes);
    if (!region)
        return region;
    const uint32_t sectorBytes = region.value().layout.bytesPerSector;
    // For the backup, the offset came from a guessed sector size. A boot sector stating another
    // size lies where its own backup would not: with 4096-byte sectors the backup sits at byte
    // 49152, not the 6144 that a 512-byte guess reaches.
    if (assumedSectorBytes != 0 && sectorBytes != assumedSectorBytes)
        return refused("its sectors are not the size it was looked for with");
    // The region is twelve sectors long. With 512-byte sectors that is 6144 bytes, and the last
    // sector, starting at byte 5632, holds 128 copies of the sum.
    std::vector<uint8_t> bytes(size_t(exfat::kBootRegionSectors) * sectorBytes);
    read = disk.read(start, bytes.size(), bytes.data());
    if (!read.ok())
        return ReadOutcome<ExfatBootRegion>::Failed(read.problem, read.Text());
    const ByteSpan all(bytes.data(), bytes.size());
    const uint32_t sum = Checksum(all, sectorBytes);
    // A single word that differs from the sum fails the whole region.
    for (size_t at = size_t(11) * sectorBytes; at + 4 <= bytes.size(); at += 4)
        if (all.u32le(at) != sum)
            return ReadOutcome<ExfatBootRegion>::Failed(ReadProblem::Corrupt, "its checksum does not hold");
    return region;
}

ReadOutcome<ExfatBootRegion> ExfatBootRegion::Read(const ByteSource& disk, uint64_t volumeOffset, uint64_t partitionBytes)
{
    // An assumed size of 0 lets the main region take whatever sector size its boot sector gives.
    ReadOutcome<ExfatBootRegion> main = readRegion(disk, volumeOffset, 0, partitionBytes);
    if (main)
        return main;
    // The backup lies twelve of the volume's own sectors on, whose size only a boot sector tells.
    for (uint32_t sectorBytes = 512; sectorBytes <= 4096; sectorBytes *= 2) {
        ReadOutcome<ExfatBootRegion> backup =
            readRegion(disk, volumeOffset + exfat::kBootRegionSectors * sectorBytes, sectorBytes, partitionBytes);
        if (backup) {
            backup.value().fromBackup = true;
            return backup;
        }
    }
    // Only the main region's problem kind and text are kept; the backups' reasons are dropped.
    return ReadOutcome<ExfatBootRegion>::Failed(main.problem().problem, "main boot region: " + main.problem().what
                                                                            + "; the backup region holds no better");
}

} // namespace orvane
