/*
 * Turns a parsed configuration tree into an LvmVolumeGroup. Decode requires exactly one section
 * inside the top, then reads the group's id, seqno and extent size. It then reads
 * physical_volumes, which must be present, and the whole decode fails if any entry there is
 * incomplete. logical_volumes is optional. decodeLogicalVolume never fails the group: an unusable
 * volume keeps a problem text and an empty segment list. Segments are checked by decodeSegment and
 * decodeStripes, then sorted and checked by checkSegmentsTile to cover the volume exactly.
 */
#include "LvmVolumeGroup.h"

#include <algorithm>

namespace orvane {

namespace {

// Negative integers are refused, so every unsigned setting is a value the int64_t could hold.
bool unsignedSetting(const LvmConfigSection& section, const std::string& key, uint64_t& out)
{
    int64_t value = 0;
    if (!section.integer(key, value) || value < 0)
        return false;
    out = uint64_t(value);
    return true;
}

bool decodePhysicalVolume(const LvmConfigSection& section, LvmVolumeGroup::PhysicalVolume& pv, std::string& problem)
{
    pv.name = section.name;
    std::string id;
    if (!section.text("id", id) || !unsignedSetting(section, "pe_start", pv.peStart)
        || !unsignedSetting(section, "pe_count", pv.peCount)) {
        problem = "physical volume " + pv.name + " lacks its id, pe_start or pe_count";
        return false;
    }
    // uuid, without dashes, is what gets compared with labels. id keeps the text form for
    // messages.
    pv.uuid = LvmUuidWithoutDashes(id);
    pv.id = id;
    return true;
}

// Stripes are written as a list of name, first extent, name, first extent ...
bool decodeStripes(const LvmConfigSection& section, LvmVolumeGroup::Segment& segment, std::string& problem)
{
    uint64_t stripeCount = 0;
    const LvmConfigValue* stripes = section.find("stripes");
    // The count is bounded before stripeCount * 2 is taken, so that product cannot overflow.
    // Example: stripe_count = 2 with stripes = ["pv0", 0, "pv1", 100] passes. A three-item list,
    // or a stripe_count of 0, fails.
    if (!unsignedSetting(section, "stripe_count", stripeCount) || stripeCount == 0 || stripeCount > LvmVolumeGroup::kMaxStripes
        || !stripes || stripes->kind != LvmConfigValue::Kind::List || stripes->items.size() != stripeCount * 2) {
        problem = section.name + ": its stripe_count and stripes do not agree (at most "
                + std::to_string(LvmVolumeGroup::kMaxStripes) + " stripes)";
        return false;
    }
    for (size_t i = 0; i < stripes->items.size(); i += 2) {
        const LvmConfigValue& name = stripes->items[i];
        const LvmConfigValue& extent = stripes->items[i + 1];
        if (name.kind != LvmConfigValue::Kind::Text || extent.kind != LvmConfigValue::Kind::Integer || extent.integer < 0) {
            problem = section.name + ": stripe " + std::to_string(i / 2) + " is not a volume name and an extent";
            return false;
        }
        segment.stripes.push_back({name.text, uint64_t(extent.integer)});
    }
    // A single stripe needs no stripe_size and keeps 0.
    if (stripeCount > 1 && (!unsignedSetting(section, "stripe_size", segment.stripeSize) || segment.stripeSize == 0)) {
        problem = section.name + ": a striped segment without its stripe_size";
        return false;
    }
    // Each stripe takes an equal share of the segment's extents. stripeCount is at least 1 here.
    if (segment.extentCount % stripeCount != 0) {
        problem = section.name + ": " + std::to_string(segment.extentCount) + " extents do not divide into "
                + std::to_string(stripeCount) + " stripes";
        return false;
    }
    return true;
}

bool decodeSegment(const LvmConfigSection& section, LvmVolumeGroup::LogicalVolume& lv, std::string& problem)
{
    LvmVolumeGroup::Segment segment;
    if (!unsignedSetting(section, "start_extent", segment.startExtent)
        || !unsignedSetting(section, "extent_count", segment.extentCount) || !section.text("type", segment.type)) {
        problem = section.name + " lacks its start_extent, extent_count or type";
        return false;
    }
    // Only striped segments get stripes. Segments of any other type keep none, and LvmVolumeSet
    // shows such volumes as not supported.
    if (segment.type == "striped" && !decodeStripes(section, segment, problem))
        return false;
    // A missing cow_store leaves lv.cowStore empty and does not fail the segment.
    if (segment.type == "snapshot")
        section.text("cow_store", lv.cowStore);
    lv.segments.push_back(std::move(segment));
    return true;
}

// The segments must cover the volume's extents from 0 on, each starting where
// the one before ends: a segment written twice, overlapping or leaving a gap
// maps no extent reliably.
bool checkSegmentsTile(LvmVolumeGroup::LogicalVolume& lv, std::string& problem)
{
    // Sorting lets segments be written in any order. Both this check and the later mapping rely on
    // ascending startExtent.
    std::sort(lv.segments.begin(), lv.segments.end(),
              [](const auto& a, const auto& b) { return a.startExtent < b.startExtent; });
    uint64_t next = 0;
    for (const auto& segment : lv.segments) {
        // Example: segments {start 0, count 100} and {100, 50} cover extents 0-149. A second
        // segment starting at 90 overlaps at 90. One starting at 120 leaves a gap at 100.
        if (segment.startExtent != next) {
            problem = "its segments " + std::string(segment.startExtent < next ? "overlap" : "leave a gap") + " at extent "
                    + std::to_string(std::min(next, segment.startExtent));
            return false;
        }
        // Bounding each count by UINT64_MAX / 2 - next keeps next at or below UINT64_MAX / 2. The
        // same bound holds for the sum the volume set takes later.
        if (segment.extentCount == 0 || segment.extentCount > UINT64_MAX / 2 - next) {
            problem = "a segment at extent " + std::to_string(next) + " holds " + std::to_string(segment.extentCount)
                    + " extents";
            return false;
        }
        next += segment.extentCount;
    }
    return true;
}

void decodeLogicalVolume(const LvmConfigSection& section, LvmVolumeGroup::LogicalVolume& lv)
{
    lv.name = section.name;
    // Only volumes whose status list holds VISIBLE are shown by the volume set.
    lv.visible = section.listHolds("status", "VISIBLE");
    uint64_t declared = 0;
    if (!unsignedSetting(section, "segment_count", declared)) {
        lv.problem = "it lacks its segment_count";
        return;
    }
    size_t found = 0;
    // A section counts as a segment when its name starts with "segment". Other inner sections are
    // ignored.
    for (const LvmConfigSection& inner : section.sections)
        if (inner.name.rfind("segment", 0) == 0)
            ++found;
    if (declared != found || found == 0 || found > LvmVolumeGroup::kMaxSegments) {
        lv.problem = "it declares " + std::to_string(declared) + " segments and holds " + std::to_string(found)
                   + " (at most " + std::to_string(LvmVolumeGroup::kMaxSegments) + ")";
        return;
    }
    for (const LvmConfigSection& inner : section.sections)
        if (inner.name.rfind("segment", 0) == 0 && !decodeSegment(inner, lv, lv.problem)) {
            lv.segments.clear();
            return;
        }
    if (!checkSegmentsTile(lv, lv.problem))
        lv.segments.clear();
}

// Only the sections directly inside top are looked at, never top's own settings. Two such
// sections, or none, is an error.
bool findGroupSection(const LvmConfigSection& top, const LvmConfigSection*& group, std::string& problem)
{
    group = nullptr;
    for (const LvmConfigSection& section : top.sections) {
        if (group) {
            problem = "the metadata holds two volume groups (" + group->name + " and " + section.name + ")";
            return false;
        }
        group = &section;
    }
    if (!group) {
        problem = "the metadata holds no volume group";
        return false;
    }
    return true;
}

} // namespace

std::string LvmUuidWithoutDashes(const std::string& text)
{
    std::string uuid;
    for (char c : text)
        if (c != '-')
            uuid.push_back(c);
    return uuid;
}

std::string LvmUuidWithDashes(const std::string& uuid)
{
    // A string of any other length is returned unchanged.
    if (uuid.size() != 32)
        return uuid;
    std::string text;
    size_t at = 0;
    // Example: 32 characters split 6+4+4+4+4+4+6 become seven groups joined by six dashes.
    for (size_t length : {6, 4, 4, 4, 4, 4, 6}) {
        text += (at == 0 ? "" : "-") + uuid.substr(at, length);
        at += length;
    }
    return text;
}

const LvmVolumeGroup::PhysicalVolume* LvmVolumeGroup::physicalVolume(const std::string& pvName) const
{
    // A linear search by name. If names repeat, the first match wins.
    for (const PhysicalVolume& pv : physicalVolumes)
        if (pv.name == pvName)
            return &pv;
    return nullptr;
}

bool LvmVolumeGroup::Decode(const LvmConfigSection& top, LvmVolumeGroup& group, std::string& problem)
{
    // Reset first, so a failed decode leaves no fields from an earlier group.
    group = LvmVolumeGroup();
    const LvmConfigSection* section = nullptr;
    if (!findGroupSection(top, section, problem))
        return false;
    group.name = section->name;
    std::string id;
    // seqno is read signed, as the volume set compares it between copies. The extent size is in
    // sectors and is bounded below.
    if (!section->text("id", id) || !section->integer("seqno", group.seqno)
        || !unsignedSetting(*section, "extent_size", group.extentSize)) {
        problem = "volume group " + group.name + " lacks its id, seqno or extent_size";
        return false;
    }
    group.uuid = LvmUuidWithoutDashes(id);
    // kMaxExtentSize keeps extentSize * 512 (at most 2^41) from overflowing where bytes are
    // computed.
    if (group.extentSize == 0 || group.extentSize > kMaxExtentSize) {
        problem = "volume group " + group.name + ": extent size " + std::to_string(group.extentSize) + " sectors";
        return false;
    }
    const LvmConfigSection* pvs = section->section("physical_volumes");
    if (!pvs || pvs->sections.empty() || pvs->sections.size() > kMaxVolumes) {
        problem = "volume group " + group.name + " lists no physical volume, or more than " + std::to_string(kMaxVolumes);
        return false;
    }
    for (const LvmConfigSection& inner : pvs->sections) {
        PhysicalVolume pv;
        if (!decodePhysicalVolume(inner, pv, problem)) {
            // The failing volume's message is prefixed with the group's name.
            problem = "volume group " + group.name + ": " + problem;
            return false;
        }
        group.physicalVolumes.push_back(std::move(pv));
    }
    const LvmConfigSection* lvs = section->section("logical_volumes");
    // A group without logical_volumes decodes with none.
    if (lvs && lvs->sections.size() > kMaxVolumes) {
        problem = "volume group " + group.name + " lists more than " + std::to_string(kMaxVolumes) + " logical volumes";
        return false;
    }
    if (lvs)
        for (const LvmConfigSection& inner : lvs->sections) {
            // Each volume is kept even when decodeLogicalVolume gives it a problem.
            group.logicalVolumes.emplace_back();
            decodeLogicalVolume(inner, group.logicalVolumes.back());
        }
    return true;
}

} // namespace orvane
