/*
 * Finds the partitions on a disk and mounts one of them. readPartitions reads LBA 0 and goes one
 * of three ways: an NTFS, FAT or exFAT boot sector makes the whole disk one record; an MBR yields
 * primary entries and the extended chain, or leads through a protective entry to the GPT;
 * otherwise a file system at LBA 0 is looked for. LVM logical volumes are then appended when
 * enabled. Problems collect in problems_, and tableComplete_ falls when a table sector cannot be
 * read; mount picks a file system for a record and readNode passes node reads to it, stamped with
 * its first LBA.
 */
#include "PartitionVolume.h"

#include <set>

#include "ExfatBootRegion.h"
#include "FatLayout.h"
#include "PartitionTableFormat.h"
#include "XfsFormat.h"

namespace orvane {

namespace {

using namespace partition_format;

std::string lbaText(uint64_t lba)
{
    return "LBA " + std::to_string(lba);
}

} // namespace

// opener_ starts as OpenFileSystem, and every mount goes through it.
PartitionVolume::PartitionVolume(const ByteSource& disk) : disk_(disk), opener_(OpenFileSystem) {}

PartitionVolume::~PartitionVolume() = default;

uint64_t PartitionVolume::diskSectors() const
{
    // Whole sectors only: a trailing piece shorter than a sector is not counted, so 1,000 bytes
    // give 1 sector of 512.
    return disk_.size() / kSectorSize;
}

bool PartitionVolume::fetch(uint64_t lba, size_t length, std::vector<uint8_t>& out, const std::string& what,
                            std::string& problem) const
{
    // Zero-filled first, so `out` holds `length` bytes even when the read fails.
    out.assign(length, 0);
    const uint64_t sectors = (length + kSectorSize - 1) / kSectorSize;
    // Written as a subtraction so that lba + sectors cannot overflow; on a 100-sector disk, lba 99
    // with length 1024 needs 2 sectors against the 1 left and is refused.
    if (lba > diskSectors() || sectors > diskSectors() - lba) {
        problem = what + " at " + lbaText(lba) + " lies past the end of the disk (" + std::to_string(diskSectors())
                + " sectors)";
        return false;
    }
    // Only `length` bytes are read, not the rounded-up sectors.
    const ReadResult result = disk_.read(lba * kSectorSize, length, out.data());
    if (!result.ok()) {
        problem = what + " at " + lbaText(lba) + " cannot be read (" + result.Text() + ")";
        return false;
    }
    return true;
}

bool PartitionVolume::readTableSectors(uint64_t lba, size_t length, std::vector<uint8_t>& out, const std::string& what)
{
    std::string problem;
    if (fetch(lba, length, out, what, problem))
        return true;
    // Unlike a bare fetch, a failure here is a table problem: it is recorded and marks the table
    // incomplete, which keeps the whole-disk guess from running.
    problems_.push_back(problem);
    tableComplete_ = false;
    return false;
}

int PartitionVolume::readPartitions(std::vector<PartitionRecord>& records)
{
    // All state is reset, so the table can be read again; the LVM set is dropped until it is
    // scanned anew.
    logicalVolumes_.reset();
    records.clear();
    problems_.clear();
    tableComplete_ = true;
    if (diskSectors() == 0) {
        problems_.push_back("the disk holds fewer than 512 bytes");
        tableComplete_ = false;
        return 0;
    }
    std::vector<uint8_t> sector0;
    if (!readTableSectors(0, kSectorSize, sector0, "the partition table"))
        return 0;
    // NTFS, FAT and exFAT boot sectors carry 0xAA55 too: their boot code is no table.
    const ByteSpan first(sector0.data(), sector0.size());
    // This branch returns without an LVM scan and without the closing problem text.
    if (PartitionTableParser::IsNtfsBootSector(first) || FatLayout::LooksLikeFat(first)
        || ExfatBootRegion::LooksLikeExfat(first)) {
        detectWholeDisk(sector0, records);
        return int(records.size());
    }
    readMbr(sector0, records);
    // Only when the table was read in full: a GPT whose headers both failed leaves tableComplete_
    // false, so its disk is not then taken for a file system.
    if (records.empty() && tableComplete_)
        detectWholeDisk(sector0, records);
    // A partly read table still gets its volumes scanned when it listed something.
    if (logicalVolumesRead_ && (tableComplete_ || !records.empty()))
        readLogicalVolumes(records);
    // Only when nothing else explains an empty list; the text tells a signed but empty MBR apart
    // from no table at all.
    if (records.empty() && problems_.empty())
        problems_.push_back(PartitionTableParser::HasBootSignature(ByteSpan(sector0.data(), sector0.size()))
                                ? "the MBR lists no partition"
                                : "no partition table: LBA 0 does not end in 0xAA55, and no file system starts there");
    return int(records.size());
}

void PartitionVolume::readMbr(const std::vector<uint8_t>& sector, std::vector<PartitionRecord>& records)
{
    const auto entries = PartitionTableParser::DecodeMbrEntries(ByteSpan(sector.data(), sector.size()));
    // A protective entry in any slot hands the disk to the GPT, with its first LBA taken as the
    // header's, and the other entries are ignored.
    for (const auto& entry : entries)
        if (entry.type == mbr::kProtectiveGpt) {
            readGpt(entry.firstLba, records);
            return;
        }
    // Primary partitions in slot order, then the logical ones: a primary's
    // index does not depend on whether the chain can be read.
    for (const auto& entry : entries) {
        if (PartitionTableParser::IsExtendedType(entry.type))
            continue;
        PartitionRecord record;
        record.typeCode = entry.type;
        record.firstLba = entry.firstLba;
        // MBR records keep the sector count, with holdsLastLba left false.
        record.sizeOrLastLba = entry.sectorCount;
        records.push_back(record);
    }
    // Each extended entry's chain is read in turn, appending after all the primaries.
    for (const auto& entry : entries)
        if (PartitionTableParser::IsExtendedType(entry.type))
            readLogicalPartitions(entry.firstLba, records);
}

// Each extended boot record holds the logical partition (its first LBA
// relative to the record itself) and a link to the next record (relative to
// the extended partition's start). The chain ends at a record without a link;
// one that points back, or runs longer than any table could, is cut.
void PartitionVolume::readLogicalPartitions(uint64_t extendedStart, std::vector<PartitionRecord>& records)
{
    std::set<uint64_t> visited;
    uint64_t ebr = extendedStart;
    std::vector<uint8_t> sector;
    for (size_t step = 0;; ++step) {
        // A repeated LBA ends the chain at once; the step bound catches chains that only keep
        // going.
        if (!visited.insert(ebr).second) {
            problems_.push_back("the chain of extended boot records loops back to " + lbaText(ebr) + "; it ends there");
            return;
        }
        if (step >= kMaxChainLength) {
            problems_.push_back("the chain of extended boot records is longer than " + std::to_string(kMaxChainLength)
                                + "; it ends at " + lbaText(ebr));
            return;
        }
        if (!readTableSectors(ebr, kSectorSize, sector, "the extended boot record"))
            return;
        const ByteSpan bytes(sector.data(), sector.size());
        if (!PartitionTableParser::HasBootSignature(bytes)) {
            problems_.push_back("the extended boot record at " + lbaText(ebr) + " does not end in 0xAA55; the chain ends there");
            return;
        }
        uint64_t next = 0;
        for (const auto& entry : PartitionTableParser::DecodeMbrEntries(bytes)) {
            if (PartitionTableParser::IsExtendedType(entry.type)) {
                // Both terms come from 32-bit fields, so the sum cannot overflow; an extended
                // partition at 2048 with a link of 10000 puts the next record at 12048.
                if (next == 0)
                    next = extendedStart + entry.firstLba;   // the first link counts; a record has one
                continue;
            }
            // A type-0 slot is skipped as holding no partition.
            if (entry.type == 0)
                continue;
            // kMaxRecords counts the primaries and the earlier logical partitions too.
            if (records.size() >= kMaxRecords) {
                problems_.push_back("more than " + std::to_string(kMaxRecords) + " partitions; the logical partition of "
                                    + lbaText(ebr) + " and those after it are not listed");
                return;
            }
            PartitionRecord record;
            record.typeCode = entry.type;
            // Relative to this record: a record at 12048 with 63 puts its partition at 12111.
            record.firstLba = ebr + entry.firstLba;
            record.sizeOrLastLba = entry.sectorCount;
            record.scheme = PartitionScheme::MbrLogical;
            records.push_back(record);
        }
        // A record without a link ends the chain normally, with no problem noted.
        if (next == 0)
            return;
        ebr = next;
    }
}

bool PartitionVolume::readGptHeaderAt(uint64_t lba, PartitionTableParser::GptHeader& header, std::string& problem)
{
    std::vector<uint8_t> sector;
    // Through fetch, not readTableSectors, so a missing primary does not mark the table incomplete
    // before the backup is tried.
    if (!fetch(lba, kSectorSize, sector, "the GPT header", problem))
        return false;
    if (!PartitionTableParser::DecodeGptHeader(ByteSpan(sector.data(), sector.size()), header, problem)) {
        problem = "the GPT header at " + lbaText(lba) + ": " + problem;
        return false;
    }
    // Returns true with `problem` set when only the CRC fails; callers tell the two cases apart by
    // headerCrcMatches.
    if (!header.headerCrcMatches)
        problem = "the GPT header at " + lbaText(lba) + " fails its CRC-32";
    return true;
}

// The header lies where the protective entry says (LBA 1 on every disk seen);
// its entry array where the header says. When the primary header is missing
// or fails its CRC, the backup header in the disk's last sector is read.
void PartitionVolume::readGpt(uint64_t headerLba, std::vector<PartitionRecord>& records)
{
    PartitionTableParser::GptHeader primary, backup;
    std::string primaryProblem, backupProblem;
    const bool primaryUsable = readGptHeaderAt(headerLba, primary, primaryProblem);
    if (primaryUsable && primary.headerCrcMatches) {
        readGptEntries(primary, records);
        return;
    }
    const uint64_t backupLba = diskSectors() - 1;
    // The backup is sought only in the last sector, and not at all when that is the primary's own
    // LBA; backupProblem then stays empty and no backup line is added.
    const bool backupUsable = backupLba != headerLba && readGptHeaderAt(backupLba, backup, backupProblem);
    if (backupUsable && backup.headerCrcMatches) {
        problems_.push_back(primaryProblem + "; the backup header at " + lbaText(backupLba) + " is read instead");
        readGptEntries(backup, records);
        return;
    }
    // With no backup that passes its CRC, a primary that decoded but failed its CRC is still used,
    // and the problem says so.
    if (primaryUsable) {
        problems_.push_back(primaryProblem + "; its entries are read all the same");
        readGptEntries(primary, records);
        return;
    }
    problems_.push_back(primaryProblem);
    if (!backupProblem.empty())
        problems_.push_back("backup: " + backupProblem);
    // Neither header is usable: no records, and the table counts as incomplete.
    tableComplete_ = false;
}

bool PartitionVolume::readGptEntries(const PartitionTableParser::GptHeader& header, std::vector<PartitionRecord>& records)
{
    // Both bounded by the header's decoder: at most 1024 x 4096 bytes.
    const size_t arrayBytes = size_t(header.entryCount) * header.entrySize;
    std::vector<uint8_t> array;
    if (!readTableSectors(header.entryArrayLba, arrayBytes, array, "the GPT entry array"))
        return false;
    const ByteSpan bytes(array.data(), array.size());
    if (PartitionTableParser::Crc32(bytes) != header.entryArrayCrc)
        problems_.push_back("the GPT entry array at " + lbaText(header.entryArrayLba)
                            + " fails its CRC-32; its entries are read all the same");
    // Entries are capped by kMaxRecords, counted over the records already listed.
    PartitionTableParser::DecodeGptEntries(bytes, header, kMaxRecords, records, problems_);
    return true;
}

bool PartitionVolume::detectWholeDisk(const std::vector<uint8_t>& sector0, std::vector<PartitionRecord>& records)
{
    PartitionRecord record;
    record.firstLba = 0;
    // The record covers every whole sector, kept as a count with holdsLastLba false.
    record.sizeOrLastLba = diskSectors();
    record.scheme = PartitionScheme::WholeDisk;
    // NTFS and exFAT both get code 7.
    if (PartitionTableParser::IsNtfsBootSector(ByteSpan(sector0.data(), sector0.size()))
        || ExfatBootRegion::LooksLikeExfat(ByteSpan(sector0.data(), sector0.size()))) {
        record.typeCode = 7;
        records.push_back(record);
        return true;
    }
    // FAT12 gets 1, FAT16 gets 6, and any other width gets 12.
    const ReadOutcome<FatLayout> fat = FatLayout::FromBootSector(ByteSpan(sector0.data(), sector0.size()), 0);
    if (fat) {
        record.typeCode = fat.value().width == FatLayout::Width::Fat12   ? 1
                          : fat.value().width == FatLayout::Width::Fat16 ? 6
                                                                         : 12;
        records.push_back(record);
        return true;
    }
    // XFS keeps its superblock in the first sector; Linux partitions (131) hold it.
    if (ByteSpan(sector0.data(), sector0.size()).u32be(xfs::superblock::kMagic) == xfs::superblock::kMagicValue) {
        record.typeCode = 131;
        records.push_back(record);
        return true;
    }
    // No superblock there is the common case, not a problem.
    std::vector<uint8_t> superblock;
    std::string unread;
    // LBA 2 is byte 1024 with 512-byte sectors; a failed read is dropped silently, and false means
    // no file system was recognised.
    if (!fetch(2, kSectorSize, superblock, "the ext superblock", unread)
        || !PartitionTableParser::IsExtSuperblock(ByteSpan(superblock.data(), superblock.size())))
        return false;
    record.typeCode = 131;
    records.push_back(record);
    return true;
}

std::vector<PartitionRecord> PartitionVolume::ReadTableOnly(const ByteSource& disk)
{
    PartitionVolume table(disk);
    // Turned off so that reading a peer's table never starts an LVM scan of its own; this function
    // is the table reader handed to LvmVolumeSet.
    table.logicalVolumesRead_ = false;
    std::vector<PartitionRecord> records;
    table.readPartitions(records);
    return records;
}

void PartitionVolume::readLogicalVolumes(std::vector<PartitionRecord>& records)
{
    // A fresh set for each scan; peers are passed only when they are set.
    logicalVolumes_ = std::make_unique<LvmVolumeSet>();
    if (peers_)
        logicalVolumes_->setPeers(peers_, ReadTableOnly);
    // The scan is given the partitions found so far; its volumes are appended after them with the
    // reserved type code.
    logicalVolumes_->scan(disk_, records);
    for (const std::string& problem : logicalVolumes_->problems())
        problems_.push_back(problem);
    for (const LvmVolumeSet::LogicalVolume& lv : logicalVolumes_->volumes()) {
        PartitionRecord record;
        record.typeCode = kLogicalVolumeTypeCode;
        record.firstLba = lv.firstLba;
        record.sizeOrLastLba = lv.sectors;
        record.scheme = PartitionScheme::LogicalVolume;
        record.name = lv.name;
        record.kind = lv.kind;
        record.unreadable = lv.unreadable;
        record.alsoOn = lv.alsoOn;
        records.push_back(record);
    }
}

ReadResult PartitionVolume::mount(const PartitionRecord& record)
{
    if (record.scheme != PartitionScheme::LogicalVolume)
        return mount(record.firstLba, record.typeCode);
    // Reads the table when no LVM set is held yet, which also replaces problems_ and the other
    // table state.
    if (!logicalVolumes_) {
        std::vector<PartitionRecord> records;
        readPartitions(records);
    }
    // Logical volumes are matched by name.
    for (const LvmVolumeSet::LogicalVolume& lv : logicalVolumes_->volumes())
        if (lv.name == record.name)
            return mountLogicalVolume(lv);
    // Nothing stays mounted after a failed lookup.
    volume_.reset();
    return ReadResult::Failed(ReadProblem::Corrupt, "no logical volume " + record.name + " on the disk");
}

ReadResult PartitionVolume::mount(uint64_t firstLba, uint16_t typeCode)
{
    // Plain partitions mount directly on the disk at their own LBA.
    if (typeCode != kLogicalVolumeTypeCode)
        return mountOn(disk_, firstLba, typeCode);
    if (!logicalVolumes_) {
        std::vector<PartitionRecord> records;
        readPartitions(records);
    }
    // A readable volume first; else one that cannot be read says why.
    for (const LvmVolumeSet::LogicalVolume& lv : logicalVolumes_->volumes())
        if (lv.firstLba == firstLba && lv.source)
            return mountLogicalVolume(lv);
    // Reached only when no volume at this LBA has a source; the first one without a source is
    // mounted just to return its reason.
    for (const LvmVolumeSet::LogicalVolume& lv : logicalVolumes_->volumes())
        if (lv.firstLba == firstLba)
            return mountLogicalVolume(lv);
    volume_.reset();
    return ReadResult::Failed(ReadProblem::Corrupt, "no readable logical volume starts at " + lbaText(firstLba));
}

// The volume's file system starts at its own LBA 0; its nodes are known by
// the volume's first LBA on the disk, as a partition's by its own.
ReadResult PartitionVolume::mountLogicalVolume(const LvmVolumeSet::LogicalVolume& lv)
{
    // Reset first, so a failed mount leaves nothing mounted.
    volume_.reset();
    if (!lv.source)
        return ReadResult::Failed(ReadProblem::Unsupported, "logical volume " + lv.name + " (" + lv.kind + "): " + lv.unreadable);
    // Mounted on the volume's own source at LBA 0; mountOn points mountedDisk_ at the disk and
    // sets firstLba_ to 0, so the three assignments below must follow it.
    const ReadResult mounted = mountOn(*lv.source, 0, kLogicalVolumeTypeCode);
    if (!mounted.ok())
        return ReadResult::Failed(mounted.problem, "logical volume " + lv.name + ": " + mounted.what);
    // mountedVolume_ keeps the source alive while mountedDisk_ points at it.
    mountedVolume_ = lv.source;
    mountedDisk_ = mountedVolume_.get();
    firstLba_ = lv.firstLba;
    return mounted;
}

ReadResult PartitionVolume::mountOn(const ByteSource& source, uint64_t firstLba, uint16_t typeCode)
{
    volume_.reset();
    mountedDisk_ = &disk_;
    const uint64_t sectors = source.size() / kSectorSize;
    // Only the start is tested against the source's whole sectors.
    if (firstLba >= sectors)
        return ReadResult::Failed(ReadProblem::Corrupt, "the partition at " + lbaText(firstLba)
                                                            + " starts past the end of the disk ("
                                                            + std::to_string(sectors) + " sectors)");
    const ReadOutcome<FileSystemKind> kind = ChooseFileSystem(source, firstLba, typeCode);
    if (!kind)
        return kind.problem();
    // opener_ can fail with a problem, or succeed with no volume, which is reported as
    // unsupported.
    MountedVolume opened = opener_(kind.value(), source, firstLba);
    if (!opened)
        return opened.problem();
    if (!opened.value())
        return ReadResult::Failed(ReadProblem::Unsupported, "the partition at " + lbaText(firstLba) + " cannot be mounted");
    volume_ = std::move(opened.value());
    // typeCode_ and firstLba_ change only on success.
    typeCode_ = typeCode;
    firstLba_ = firstLba;
    return ReadResult::Ok(0);
}

uint64_t PartitionVolume::rootNode() const
{
    // 0 when nothing is mounted.
    return volume_ ? volume_->rootNode() : 0;
}

ReadResult PartitionVolume::readRoot(NodeRecord& node)
{
    return readNode(rootNode(), node);
}

ReadResult PartitionVolume::readNode(uint64_t number, NodeRecord& node)
{
    // Without a mounted file system the node is cleared and carries the same failure that is
    // returned.
    if (!volume_) {
        node = NodeRecord();
        node.problem = ReadResult::Failed(ReadProblem::Unsupported, "no file system is mounted");
        return node.problem;
    }
    const ReadResult result = volume_->readNode(number, node);
    // Stamped even when the read failed; for a logical volume this is its first LBA on the disk,
    // as set by mountLogicalVolume.
    node.partitionFirstLba = firstLba_;
    return result;
}

bool PartitionVolume::typeName(uint16_t code, std::string& text)
{
    return PartitionTableParser::TypeName(code, text);
}

} // namespace orvane
