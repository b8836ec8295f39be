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
//
// With the disks stored beside this one given (setPeers), a group that lacks
// physical volumes here, or a physical volume here whose group's text is
// not, is completed from them: their partitions are probed, one disk after
// the other and only while something is still missing, and the volumes
// found are matched by uuid. A uuid found twice is read from its first place
// only, the other named as a problem. The logical volumes listed are then
// those with extents on this disk, and those that cannot be read.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ByteSource.h"
#include "LogicalVolumeSource.h"
#include "LvmPeerDisks.h"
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
        // Where its first extent on this disk lies (0 for none).
        uint64_t firstLba = 0;
        // The disks its extents lie on, in the volume's order: this disk (by
        // the peers' name for it, else "this disk") and the peers named.
        std::vector<std::string> disks;
        std::string alsoOn;                  // the peers among them: "/disks/disk1.img, /disks/disk2.img"
        std::shared_ptr<LogicalVolumeSource> source;   // null when unreadable
    };

    // A disk's partitions, in listing order (none: the disk is probed whole).
    using TableReader = std::function<std::vector<PartitionRecord>(const ByteSource& disk)>;

    static constexpr size_t kMaxPhysicalVolumes = 128;   // of this disk and its peers together

    // The disks stored beside this one and how their partitions are read;
    // before scan.
    void setPeers(std::shared_ptr<LvmPeerDisks> peers, TableReader readTable);

    // Scans `disk` (which outlives the set) through `partitions`, the disk's
    // partitions in listing order; `disk` itself when there are none.
    void scan(const ByteSource& disk, const std::vector<PartitionRecord>& partitions);

    const std::vector<LogicalVolume>& volumes() const { return volumes_; }
    const std::vector<std::string>& problems() const { return problems_; }

private:
    struct Group {
        LvmVolumeGroup metadata;
        std::string place;            // where the text used was read
    };
    struct FoundVolume {
        std::string place;            // "partition 2 (LBA 45000)", "the whole disk of disks/disk1.img"
        std::string disk;             // the peer's name; empty on this disk
        uint64_t firstLba = 0;
        std::shared_ptr<PartitionSource> source;   // holds a peer's disk open
        LvmPhysicalVolume pv;
        bool described = false;       // `group` holds the newest text of its group found so far
        Group group;
    };

    void scanDisk(const ByteSource& disk, const std::shared_ptr<const ByteSource>& held,
                  const std::vector<PartitionRecord>& partitions, const std::string& diskName);
    void probe(const ByteSource& disk, const std::shared_ptr<const ByteSource>& held, uint64_t firstLba,
               uint64_t sectors, const std::string& place, const std::string& diskName);
    bool newestGroupOf(FoundVolume& found);
    bool newestSoFar(FoundVolume& found);
    std::vector<Group> collectGroups() const;
    bool concernsThisDisk(const Group& group) const;
    bool incomplete(const std::vector<Group>& groups) const;
    void searchPeers(std::vector<Group>& groups);
    void reportUngrouped(const std::vector<Group>& groups);
    void addGroup(const Group& group);
    void addLogicalVolume(const Group& group, const LvmVolumeGroup::LogicalVolume& lv);
    bool mapSegments(const Group& group, const LvmVolumeGroup::LogicalVolume& lv, LogicalVolume& shown);
    const FoundVolume* presentVolume(const std::string& uuid) const;
    std::string diskShown(const FoundVolume& found) const;

    std::shared_ptr<LvmPeerDisks> peers_;
    TableReader readTable_;
    size_t peersSearched_ = 0;
    std::vector<FoundVolume> found_;
    std::vector<LogicalVolume> volumes_;
    std::vector<std::string> problems_;
};

} // namespace orvane
