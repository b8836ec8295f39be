#pragma once
// The partition table of one disk and, once a partition is chosen, its
// mounted file system.
//
// The table is read from LBA 0: an MBR, whose extended partition is followed
// through its chain of extended boot records to the logical partitions, or,
// behind a protective 0xEE entry, a GPT read from where its header puts the
// entry array (the backup header at the disk's last LBA stands in for a
// primary header that is unusable). A disk without a table whose LBA 0 starts
// an NTFS, FAT or exFAT boot sector or whose byte 1024 holds an ext superblock (a
// partition dumped on its own) is offered as one partition spanning the whole image.
// A table sector that cannot be read ends the listing with a problem, never
// with bytes that are not the disk's.
//
// After the partitions come the LVM2 logical volumes of the physical volumes
// found in them (or on the whole disk): a readable one mounts like a
// partition, its file system read through the volume's extents.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ByteSource.h"
#include "FileSystemOpener.h"
#include "FileSystemVolume.h"
#include "LvmPeerDisks.h"
#include "LvmVolumeSet.h"
#include "PartitionRecord.h"
#include "PartitionTableParser.h"

namespace orvane {

class PartitionVolume {
public:
    static constexpr size_t kMaxRecords = 128;
    // Extended boot records followed in one chain: more than the records can hold.
    static constexpr size_t kMaxChainLength = 256;

    // `disk` outlives the volume.
    explicit PartitionVolume(const ByteSource& disk);
    ~PartitionVolume();
    PartitionVolume(const PartitionVolume&) = delete;
    PartitionVolume& operator=(const PartitionVolume&) = delete;

    // Replaces how file systems are created (tests mount volumes of their own).
    void setOpener(VolumeOpener opener) { opener_ = std::move(opener); }
    // The disks stored beside this one, where the rest of a volume group may
    // lie (see LvmVolumeSet); before readPartitions.
    void setPeerDisks(std::shared_ptr<LvmPeerDisks> peers) { peers_ = std::move(peers); }
    // The partition table alone, without the logical volumes: as a peer's
    // table is read.
    static std::vector<PartitionRecord> ReadTableOnly(const ByteSource& disk);

    // Replaces `records` with the disk's partitions, at most kMaxRecords, then
    // its logical volumes, and returns their count. problems() names what was
    // skipped or could not be read; tableComplete() is false when a table
    // sector could not be read.
    int readPartitions(std::vector<PartitionRecord>& records);
    const std::vector<std::string>& problems() const { return problems_; }
    // The logical volumes the last readPartitions listed after the partitions, in
    // the same order; null before it.
    const LvmVolumeSet* logicalVolumes() const { return logicalVolumes_.get(); }
    bool tableComplete() const { return tableComplete_; }

    // Mounts the file system at `firstLba`, chosen by probing its bytes (the
    // type code `typeCode` only when no reader claims them; see
    // ChooseFileSystem): ok, or why not (no reader fits, two claim it, or
    // the reader refuses the partition).
    // A logical volume (type kLogicalVolumeTypeCode) is the one whose first
    // byte lies at `firstLba` (one that cannot be read, and so has no place,
    // at 0).
    ReadResult mount(uint64_t firstLba, uint16_t typeCode);
    // Mounts what readPartitions listed as `record`; a logical volume by its name.
    ReadResult mount(const PartitionRecord& record);
    bool mounted() const { return volume_ != nullptr; }
    // The mounted file system; null before a successful mount.
    FileSystemVolume* volume() const { return volume_.get(); }
    uint16_t typeCode() const { return typeCode_; }
    uint64_t firstLba() const { return firstLba_; }
    uint64_t rootNode() const;
    // What the mounted file system is read from, the offsets of its nodes'
    // extents included: the disk, or the logical volume mounted.
    const ByteSource& disk() const { return *mountedDisk_; }

    // After a successful mount: as FileSystemVolume::readNode; failed before
    // one. The node's partition first LBA is set.
    ReadResult readRoot(NodeRecord& node);
    ReadResult readNode(uint64_t number, NodeRecord& node);

    // The name shown for a type code; false for codes without one.
    static bool typeName(uint16_t code, std::string& text);

private:
    // Reads `length` bytes at `lba` into `out`; false with `problem` named
    // after `what` when the disk could not deliver them all.
    bool fetch(uint64_t lba, size_t length, std::vector<uint8_t>& out, const std::string& what, std::string& problem) const;
    // fetch for the table itself: a failure is a problem and leaves the table incomplete.
    bool readTableSectors(uint64_t lba, size_t length, std::vector<uint8_t>& out, const std::string& what);
    void readMbr(const std::vector<uint8_t>& sector, std::vector<PartitionRecord>& records);
    void readLogicalPartitions(uint64_t extendedStart, std::vector<PartitionRecord>& records);
    void readGpt(uint64_t headerLba, std::vector<PartitionRecord>& records);
    bool readGptHeaderAt(uint64_t lba, PartitionTableParser::GptHeader& header, std::string& problem);
    bool readGptEntries(const PartitionTableParser::GptHeader& header, std::vector<PartitionRecord>& records);
    bool detectWholeDisk(const std::vector<uint8_t>& sector0, std::vector<PartitionRecord>& records);
    uint64_t diskSectors() const;
    void readLogicalVolumes(std::vector<PartitionRecord>& records);
    ReadResult mountLogicalVolume(const LvmVolumeSet::LogicalVolume& lv);
    ReadResult mountOn(const ByteSource& source, uint64_t firstLba, uint16_t typeCode);

    const ByteSource& disk_;
    VolumeOpener opener_;
    std::vector<std::string> problems_;
    bool tableComplete_ = true;
    std::unique_ptr<FileSystemVolume> volume_;
    std::unique_ptr<LvmVolumeSet> logicalVolumes_;
    std::shared_ptr<LvmPeerDisks> peers_;
    bool logicalVolumesRead_ = true;
    std::shared_ptr<LogicalVolumeSource> mountedVolume_;   // keeps the logical volume mounted alive
    const ByteSource* mountedDisk_ = &disk_;
    uint16_t typeCode_ = 0;
    uint64_t firstLba_ = 0;
};

} // namespace orvane
