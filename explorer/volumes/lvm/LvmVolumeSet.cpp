/*
 * Finds LVM physical volumes on a disk's partitions and builds the logical volumes of the groups
 * they belong to. scan clears the last results and probes this disk. When setPeers gave both peers
 * and a table reader and some group is incomplete, it then scans the peer disks one by one until
 * nothing is missing. found_ holds every volume read, tagged with its disk's name (empty for this
 * disk), and at most one volume per group uuid carries a decoded group. Only groups that list a
 * volume on this disk are added. Each of their visible logical volumes becomes an entry in
 * volumes_, with a readable source or a reason it cannot be read.
 */
#include "LvmVolumeSet.h"

#include <algorithm>

#include "LvmConfigParser.h"
#include "LvmFormat.h"

namespace orvane {

namespace {

using lvm_format::kSectorSize;

std::string extentsText(uint64_t first, uint64_t count)
{
    // Example: first 0 with count 256 gives "extents 0-255".
    return "extents " + std::to_string(first) + "-" + std::to_string(first + count - 1);
}

std::string segmentKind(const LvmVolumeGroup::Segment& segment)
{
    if (segment.type != "striped")
        return segment.type;
    // A striped segment with one stripe is shown as linear.
    return segment.stripes.size() > 1 ? "striped" : "linear";
}

// The kind shown for a volume all of whose segments are striped.
std::string stripedKind(const LvmVolumeGroup::LogicalVolume& lv)
{
    // More than one stripe in any segment makes the whole volume striped.
    for (const auto& segment : lv.segments)
        if (segment.stripes.size() > 1)
            return "striped";
    return "linear";
}

} // namespace

void LvmVolumeSet::setPeers(std::shared_ptr<LvmPeerDisks> peers, TableReader readTable)
{
    // Must come before scan for peers to be searched. Without both peers and a table reader, only
    // this disk is scanned.
    peers_ = std::move(peers);
    readTable_ = std::move(readTable);
}

void LvmVolumeSet::scan(const ByteSource& disk, const std::vector<PartitionRecord>& partitions)
{
    // All per-scan state is cleared, so results never mix across scans.
    found_.clear();
    volumes_.clear();
    problems_.clear();
    peersSearched_ = 0;
    // The empty disk name marks volumes found on this disk.
    scanDisk(disk, nullptr, partitions, "");
    std::vector<Group> groups = collectGroups();
    // Peers are searched before anything is reported, so the reports below account for volumes
    // found on them.
    if (peers_ && readTable_ && incomplete(groups))
        searchPeers(groups);
    reportUngrouped(groups);
    for (const Group& group : groups)
        if (concernsThisDisk(group))
            addGroup(group);
}

void LvmVolumeSet::scanDisk(const ByteSource& disk, const std::shared_ptr<const ByteSource>& held,
                            const std::vector<PartitionRecord>& partitions, const std::string& diskName)
{
    const uint64_t diskSectors = disk.size() / kSectorSize;
    const std::string of = diskName.empty() ? "" : " of " + diskName;
    // Without partitions, the whole disk is probed as one volume.
    if (partitions.empty())
        probe(disk, held, 0, diskSectors, "the whole disk" + of, diskName);
    for (size_t i = 0; i < partitions.size(); ++i) {
        const PartitionRecord& record = partitions[i];
        // Skips logical-volume records and partitions that start past the disk's end. A partition
        // that runs past the end is clamped: on a 1000-sector disk, a 200-sector partition at LBA
        // 900 is probed as 100 sectors.
        if (record.scheme == PartitionScheme::LogicalVolume || record.firstLba >= diskSectors)
            continue;
        probe(disk, held, record.firstLba, std::min(record.sectorCount(), diskSectors - record.firstLba),
              "partition " + std::to_string(i) + " (LBA " + std::to_string(record.firstLba) + ")" + of, diskName);
    }
}

namespace {

// A slice of a peer's disk that keeps the disk open while it is read.
std::shared_ptr<PartitionSource> sliceOf(const ByteSource& disk, const std::shared_ptr<const ByteSource>& held,
                                         uint64_t start, uint64_t length)
{
    // For this disk, held is null and the returned slice shares no ownership of the disk.
    if (!held)
        return std::make_shared<PartitionSource>(disk, start, length);
    struct Held {
        std::shared_ptr<const ByteSource> disk;
        PartitionSource slice;
    };
    // The aliasing shared_ptr shares ownership of the block holding both the disk pointer and the
    // slice. The peer disk stays open as long as anyone holds the slice.
    auto both = std::make_shared<Held>(Held{held, PartitionSource(*held, start, length)});
    return std::shared_ptr<PartitionSource>(both, &both->slice);
}

} // namespace

void LvmVolumeSet::probe(const ByteSource& disk, const std::shared_ptr<const ByteSource>& held, uint64_t firstLba,
                         uint64_t sectors, const std::string& place, const std::string& diskName)
{
    auto source = sliceOf(disk, held, firstLba * kSectorSize, sectors * kSectorSize);
    // The label test runs before the cap, so only sources holding a label count towards
    // kMaxPhysicalVolumes.
    if (!LvmPhysicalVolume::Probe(*source))
        return;
    if (found_.size() >= kMaxPhysicalVolumes) {
        problems_.push_back(place + ": more than " + std::to_string(kMaxPhysicalVolumes)
                            + " LVM physical volumes; this one is not read");
        return;
    }
    FoundVolume found;
    found.place = place;
    found.disk = diskName;
    found.firstLba = firstLba;
    const bool read = found.pv.read(*source);
    // The volume's own problems are reported even when it was read.
    for (const std::string& problem : found.pv.problems())
        problems_.push_back(place + ": LVM physical volume: " + problem);
    if (!read)
        return;
    // One uuid, one place: a copy of a disk stored twice, or a cloned
    // volume, is never read in the first one's stead.
    if (const FoundVolume* first = presentVolume(found.pv.uuid())) {
        problems_.push_back(place + ": LVM physical volume " + LvmUuidWithDashes(found.pv.uuid()) + " is also in "
                            + first->place + "; only that one is read");
        return;
    }
    found.source = std::move(source);
    // newestSoFar runs only when one of the volume's texts decoded. Otherwise the volume is kept
    // but describes no group.
    found.described = newestGroupOf(found) && newestSoFar(found);
    found_.push_back(std::move(found));
}

// One decoded text per group, the newest (the first found of equal sequence
// numbers): many volumes holding copies of a large text hold it once.
bool LvmVolumeSet::newestSoFar(FoundVolume& found)
{
    // found is not yet in found_, so only earlier volumes are compared. This keeps at most one
    // described volume per group uuid.
    for (FoundVolume& other : found_) {
        if (!other.described || other.group.metadata.uuid != found.group.metadata.uuid)
            continue;
        // An earlier volume with an equal or higher seqno wins, so ties go to the volume found
        // first.
        if (other.group.metadata.seqno >= found.group.metadata.seqno) {
            found.group = Group();
            return false;
        }
        // An earlier volume with an older copy gives up its group, freeing its decoded text.
        other.described = false;
        other.group = Group();
    }
    return true;
}

bool LvmVolumeSet::newestGroupOf(FoundVolume& found)
{
    bool any = false;
    for (const LvmPhysicalVolume::MetadataText& copy : found.pv.texts()) {
        const std::string place = found.place + ": the metadata text at byte " + std::to_string(copy.offset);
        LvmConfigSection top;
        LvmVolumeGroup decoded;
        std::string problem;
        // A text that fails to parse or decode is reported, and the next copy is tried.
        if (!LvmConfigParser::Parse(copy.text, top, problem) || !LvmVolumeGroup::Decode(top, decoded, problem)) {
            problems_.push_back(place + ": " + problem);
            continue;
        }
        // Example: copies with seqno 7, 9 and 9 keep the first 9.
        if (!any || decoded.seqno > found.group.metadata.seqno) {
            found.group.metadata = std::move(decoded);
            found.group.place = place;
            any = true;
        }
    }
    // Texts are freed whether or not any of them decoded.
    found.pv.releaseTexts();
    return any;
}

// One group per uuid, described by the newest text any of its volumes holds.
std::vector<LvmVolumeSet::Group> LvmVolumeSet::collectGroups() const
{
    std::vector<Group> groups;
    for (const FoundVolume& found : found_) {
        if (!found.described)
            continue;
        const Group& group = found.group;
        bool known = false;
        // A group already collected is replaced only by a higher seqno, so equal seqnos keep the
        // earlier volume's text.
        for (Group& existing : groups)
            if (existing.metadata.uuid == group.metadata.uuid) {
                known = true;
                if (group.metadata.seqno > existing.metadata.seqno)
                    existing = group;
                break;
            }
        if (!known)
            groups.push_back(group);
    }
    return groups;
}

// A group is this disk's when it lists a volume found here.
bool LvmVolumeSet::concernsThisDisk(const Group& group) const
{
    for (const auto& pv : group.metadata.physicalVolumes) {
        const FoundVolume* found = presentVolume(pv.uuid);
        // Volumes found on peers do not count, so a group lying wholly on other disks is not this
        // disk's.
        if (found && found->disk.empty())
            return true;
    }
    return false;
}

// Something of this disk's groups lies elsewhere: a volume here that no
// group lists, or a volume a group of this disk lists that is not found.
bool LvmVolumeSet::incomplete(const std::vector<Group>& groups) const
{
    // First case: a volume on this disk that no collected group lists, so its group's text may lie
    // on a peer.
    for (const FoundVolume& found : found_) {
        bool listed = false;
        for (const Group& group : groups)
            for (const auto& pv : group.metadata.physicalVolumes)
                listed = listed || pv.uuid == found.pv.uuid();
        if (!listed && found.disk.empty())
            return true;
    }
    // Second case: a group of this disk naming a uuid that is not found on any disk scanned so
    // far.
    for (const Group& group : groups)
        if (concernsThisDisk(group))
            for (const auto& pv : group.metadata.physicalVolumes)
                if (!presentVolume(pv.uuid))
                    return true;
    return false;
}

void LvmVolumeSet::searchPeers(std::vector<Group>& groups)
{
    const size_t count = peers_->count();
    // incomplete is checked again before each peer, so the search stops as soon as nothing is
    // missing.
    for (size_t i = 0; i < count && incomplete(groups); ++i) {
        // Counted even when the disk cannot be opened. The messages below use this count.
        ++peersSearched_;
        const std::string name = peers_->name(i);
        std::string problem;
        const std::shared_ptr<const ByteSource> disk = peers_->open(i, problem);
        if (!disk) {
            problems_.push_back(name + ": cannot be searched for LVM physical volumes: " + problem);
            continue;
        }
        // Passing the opened disk as held keeps it open through the slices of any volumes found on
        // it. readTable_ supplies its partitions.
        scanDisk(*disk, disk, readTable_(*disk), name);
        // Groups are collected again, since a peer may hold a newer text or a group not yet known.
        groups = collectGroups();
    }
}

// A volume of this disk that no group lists: its group's text is neither
// here nor on the disks searched.
void LvmVolumeSet::reportUngrouped(const std::vector<Group>& groups)
{
    for (const FoundVolume& found : found_) {
        // Only this disk's volumes are reported here.
        if (!found.disk.empty())
            continue;
        bool listed = false;
        for (const Group& group : groups)
            for (const auto& pv : group.metadata.physicalVolumes)
                listed = listed || pv.uuid == found.pv.uuid();
        if (!listed)
            problems_.push_back(found.place + ": LVM physical volume " + LvmUuidWithDashes(found.pv.uuid())
                                + " belongs to no volume group whose metadata is on this disk"
                                + (peersSearched_ ? " or on the other stored disks" : ""));
    }
}

const LvmVolumeSet::FoundVolume* LvmVolumeSet::presentVolume(const std::string& uuid) const
{
    // Returns the first volume with the uuid. probe refuses a second volume with a uuid already
    // present, so only one can match.
    for (const FoundVolume& found : found_)
        if (found.pv.uuid() == uuid)
            return &found;
    return nullptr;
}

std::string LvmVolumeSet::diskShown(const FoundVolume& found) const
{
    if (!found.disk.empty())
        return found.disk;
    // Uses ownName when peers exist, so this disk is named the same way peer disks are.
    return peers_ ? peers_->ownName() : "this disk";
}

void LvmVolumeSet::addGroup(const Group& group)
{
    // Missing volumes are reported, but the group is still added. mapSegments marks any logical
    // volume that needs them as unreadable.
    for (const auto& pv : group.metadata.physicalVolumes)
        if (!presentVolume(pv.uuid))
            problems_.push_back("volume group " + group.metadata.name + ": physical volume " + pv.name + " (uuid " + pv.id
                                + ") is not on this disk"
                                + (peersSearched_ ? " nor on any of the " + std::to_string(peersSearched_) + " other stored disks" : ""));
    for (const auto& lv : group.metadata.logicalVolumes)
        if (lv.visible)
            addLogicalVolume(group, lv);
}

void LvmVolumeSet::addLogicalVolume(const Group& group, const LvmVolumeGroup::LogicalVolume& lv)
{
    const LvmVolumeGroup& metadata = group.metadata;
    LogicalVolume shown;
    shown.name = metadata.name + "/" + lv.name;
    uint64_t extents = 0;
    for (const auto& segment : lv.segments)
        extents += segment.extentCount;   // the segments tile at most UINT64_MAX / 2 extents
    // sectors is left 0 when extents * extentSize * 512 would overflow. Example: 256 extents of
    // 8192 sectors give 2097152 sectors.
    shown.sectors = extents <= UINT64_MAX / kSectorSize / metadata.extentSize ? extents * metadata.extentSize : 0;
    // A volume that another volume's snapshot segment names as its cow_store is shown as a
    // snapshot.
    for (const auto& other : metadata.logicalVolumes)
        if (other.cowStore == lv.name)
            shown.kind = "snapshot";
    // Otherwise the kind becomes the first segment type other than striped. An empty kind means
    // every segment is striped.
    for (const auto& segment : lv.segments)
        if (shown.kind.empty() && segment.type != "striped")
            shown.kind = segment.type;
    // The branches are tried in order: a decoding problem first, then an unsupported kind, then an
    // overflowing size. Only a striped volume of representable size is ever mapped.
    if (!lv.problem.empty()) {
        shown.kind = shown.kind.empty() ? "unknown" : shown.kind;
        shown.unreadable = group.place + ": logical volume " + lv.name + ": " + lv.problem;
    } else if (!shown.kind.empty()) {
        shown.unreadable = "not supported";
    } else if (shown.sectors == 0) {
        // With no problem, the segments cover at least one extent, so sectors is 0 here only when
        // the size overflowed.
        shown.kind = stripedKind(lv);
        shown.unreadable = "its " + std::to_string(extents) + " extents of " + std::to_string(metadata.extentSize)
                         + " sectors do not fit in 64 bits";
    } else {
        shown.kind = stripedKind(lv);
        // firstLba is set only from a stripe on this disk. A volume whose mapping succeeds but
        // leaves firstLba at 0 is returned without being shown.
        if (!mapSegments(group, lv, shown))
            shown.segments.clear();
        // Read from the disks it spans: one wholly on other disks is theirs.
        else if (shown.firstLba == 0)
            return;
    }
    // When mapping failed or was not tried, each segment is listed by its extents and kind
    // instead.
    if (shown.segments.empty())
        for (const auto& segment : lv.segments)
            shown.segments.push_back(extentsText(segment.startExtent, segment.extentCount) + ": " + segmentKind(segment));
    volumes_.push_back(std::move(shown));
}

// Each stripe's extents must lie on a physical volume that is present, inside
// both the extents the metadata gives it and the bytes the disk holds for it.
bool LvmVolumeSet::mapSegments(const Group& group, const LvmVolumeGroup::LogicalVolume& lv, LogicalVolume& shown)
{
    const LvmVolumeGroup& metadata = group.metadata;
    // At most 2^32 * 512 bytes, so this cannot overflow.
    const uint64_t extentBytes = metadata.extentSize * kSectorSize;
    auto source = std::make_shared<LogicalVolumeSource>();
    // Segments arrive sorted by startExtent and covering the volume from extent 0, so pieces are
    // added in the volume's order.
    for (const auto& segment : lv.segments) {
        const std::string where = "logical volume " + shown.name + ", " + extentsText(segment.startExtent, segment.extentCount);
        // decodeStripes ensured at least one stripe and an even split, so this division is exact.
        const uint64_t perStripe = segment.extentCount / segment.stripes.size();
        std::vector<LogicalVolumeSource::Stripe> stripes;
        std::string text = extentsText(segment.startExtent, segment.extentCount) + ": "
                         + (segment.stripes.size() > 1 ? "striped, " + std::to_string(segment.stripes.size()) + " stripes of "
                                                             + std::to_string(segment.stripeSize) + " sectors:"
                                                       : "linear:");
        for (const auto& stripe : segment.stripes) {
            const LvmVolumeGroup::PhysicalVolume* pv = metadata.physicalVolume(stripe.pvName);
            if (!pv) {
                shown.unreadable = where + ": names physical volume " + stripe.pvName + ", which its group does not list";
                return false;
            }
            const FoundVolume* found = presentVolume(pv->uuid);
            if (!found) {
                shown.unreadable = where + ": physical volume " + pv->name + " (uuid " + pv->id + ") is missing";
                return false;
            }
            const uint64_t sectors = found->source->size() / kSectorSize;
            // Example: a source of 2097152 sectors with pe_start 2048 and an extent size of 8192
            // fits 255 extents. With pe_count 300, owned is 255, so a stripe needing extents 0-255
            // is refused.
            const uint64_t fitting = sectors > pv->peStart ? (sectors - pv->peStart) / metadata.extentSize : 0;
            const uint64_t owned = std::min(fitting, pv->peCount);
            // firstExtent is compared with owned before the subtraction, so neither side can wrap.
            if (stripe.firstExtent > owned || perStripe > owned - stripe.firstExtent) {
                shown.unreadable = where + ": extents " + std::to_string(stripe.firstExtent) + "-"
                                 + std::to_string(stripe.firstExtent + perStripe - 1) + " lie past the end of physical volume "
                                 + pv->name + " in " + found->place + " (" + std::to_string(owned) + " extents)";
                return false;
            }
            // Each stripe starts at its volume's pe_start plus its first extent, in bytes from the
            // start of the found source.
            stripes.push_back({found->source, pv->peStart * kSectorSize + stripe.firstExtent * extentBytes});
            // Taken from the first stripe on this disk, as an LBA on the whole disk.
            if (found->disk.empty() && shown.firstLba == 0)
                shown.firstLba = found->firstLba + stripes.back().offset / kSectorSize;
            const std::string disk = diskShown(*found);
            // Each disk is named once. Peer disks are also added to alsoOn.
            if (std::find(shown.disks.begin(), shown.disks.end(), disk) == shown.disks.end()) {
                shown.disks.push_back(disk);
                if (!found->disk.empty())
                    shown.alsoOn += (shown.alsoOn.empty() ? "" : ", ") + disk;
            }
            text += std::string(stripes.size() == 1 ? " " : ", ") + pv->name + " from extent "
                  + std::to_string(stripe.firstExtent) + " in " + found->place;
        }
        const uint64_t stripeBytes = segment.stripeSize * kSectorSize;
        // Checked only for several stripes: the stripe size may not exceed one stripe's share and
        // must divide it in bytes. Example: extent size 8192, 10 extents per stripe and a
        // 128-sector stripe size pass, as 65536 divides 41943040.
        if (stripes.size() > 1 && (segment.stripeSize > metadata.extentSize * perStripe || (perStripe * extentBytes) % stripeBytes != 0)) {
            shown.unreadable = where + ": stripe size " + std::to_string(segment.stripeSize)
                             + " sectors does not divide its stripes";
            return false;
        }
        source->addPiece(segment.extentCount * extentBytes, stripeBytes, std::move(stripes));
        shown.segments.push_back(text);
    }
    // The source is set only when every segment mapped. On failure, the caller clears the segment
    // texts.
    shown.source = std::move(source);
    return true;
}

} // namespace orvane
