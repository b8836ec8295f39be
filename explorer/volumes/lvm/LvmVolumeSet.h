#pragma once
// The LVM2 logical volumes of one disk. Every partition is probed for a
// physical volume label (whatever its type: the content decides), or the
// whole disk when it has no partitions; the volumes found are grouped by
// their volume group, whose newest metadata text (the highest sequence
// number among the copies that pass their checksums) describes its logical
// volumes. Each visible logical volume is listed: readable when all its
// segments are linear or striped over physical volumes that are present and
// hold the extents named; otherwise with why not (a kind not read, a missing
// physical volume, extents past a volume's end).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ByteSource.h"
#include "LogicalVolumeSource.h"
#include "LvmPhysicalVolume.h"
#include "LvmVolumeGroup.h"
#include "PartitionRecord.h"
#include "PartitionSource.h"

namespace orvane {

class LvmVolumeSet {
public:
    struct LogicalVolume {
        std::string name;                    // "vg/lv"
        std::string kind;                    // "linear", "striped", or the kind not read: "thin", "raid1" ...
        uint64_t sectors = 0;
        std::vector<std::string> segments;   // "extents 0-3: linear: pv0 from extent 2 in partition 1 (LBA 2048)"
        std::string unreadable;              // why it cannot be read; empty when it can
        uint64_t firstLba = 0;               // where its first byte lies on the disk (0 for none)
        std::shared_ptr<LogicalVolumeSource> source;   // null when unreadable
    };

    static constexpr size_t kMaxPhysicalVolumes = 128;

    // Scans `disk` (which outlives the set) through `partitions`, the disk's
    // partitions in listing order; `disk` itself when there are none.
    void scan(const ByteSource& disk, const std::vector<PartitionRecord>& partitions);

    const std::vector<LogicalVolume>& volumes() const { return volumes_; }
    const std::vector<std::string>& problems() const { return problems_; }

private:
    struct FoundVolume {
        std::string place;            // "partition 2 (LBA 45000)", "the whole disk"
        uint64_t firstLba = 0;
        std::shared_ptr<PartitionSource> source;
        LvmPhysicalVolume pv;
        std::string groupUuid;
    };
    struct Group {
        LvmVolumeGroup metadata;
        std::string place;            // where the text used was read
    };

    void probe(const ByteSource& disk, uint64_t firstLba, uint64_t sectors, const std::string& place);
    void readGroups();
    bool newestGroupOf(FoundVolume& found, Group& group);
    void addGroup(const Group& group);
    void addLogicalVolume(const Group& group, const LvmVolumeGroup::LogicalVolume& lv);
    bool mapSegments(const Group& group, const LvmVolumeGroup::LogicalVolume& lv, LogicalVolume& shown);
    const FoundVolume* presentVolume(const std::string& uuid) const;

    std::vector<FoundVolume> found_;
    std::vector<LogicalVolume> volumes_;
    std::vector<std::string> problems_;
};

} // namespace orvane
