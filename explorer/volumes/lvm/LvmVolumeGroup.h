#pragma once
// A volume group as the text of its metadata describes it: its extent size,
// its physical volumes (name, uuid, where their extents start, how many) and
// its logical volumes with their segments. Decoding checks the text's shape
// and bounds; whether a logical volume can be read (its segment kinds, its
// extents inside physical volumes that are present) is decided by whoever
// maps it onto disks.

#include <cstdint>
#include <string>
#include <vector>

#include "LvmConfigSection.h"

namespace orvane {

class LvmVolumeGroup {
public:
    struct PhysicalVolume {
        std::string name;        // "pv0", as segments name it
        std::string uuid;        // without dashes, as the label holds it
        std::string id;          // as the text writes it, with dashes
        uint64_t peStart = 0;    // sectors from the volume's start to extent 0
        uint64_t peCount = 0;
    };
    struct Stripe {
        std::string pvName;
        uint64_t firstExtent = 0;   // on the physical volume
    };
    struct Segment {
        uint64_t startExtent = 0;   // in the logical volume
        uint64_t extentCount = 0;
        std::string type;           // "striped" for linear and striped, else the kind
        uint64_t stripeSize = 0;    // sectors, for more than one stripe
        std::vector<Stripe> stripes;
    };
    struct LogicalVolume {
        std::string name;
        bool visible = false;
        std::vector<Segment> segments;
        std::string problem;       // why its segments cannot be used; empty when they can
        std::string cowStore;      // for a snapshot segment: the logical volume holding its changes
    };

    static constexpr size_t kMaxVolumes = 1024;    // physical, and logical
    static constexpr size_t kMaxSegments = 4096;   // of one logical volume
    static constexpr size_t kMaxStripes = 128;     // of one segment
    static constexpr uint64_t kMaxExtentSize = 1ull << 32;   // sectors

    // Decodes the volume group in `top`, the parsed text: false with
    // `problem` when there is none or its own settings are unusable. A
    // logical volume whose segments are unusable keeps its problem and the
    // others stay readable.
    static bool Decode(const LvmConfigSection& top, LvmVolumeGroup& group, std::string& problem);

    std::string name;
    std::string uuid;
    int64_t seqno = 0;
    uint64_t extentSize = 0;     // sectors
    std::vector<PhysicalVolume> physicalVolumes;
    std::vector<LogicalVolume> logicalVolumes;

    const PhysicalVolume* physicalVolume(const std::string& pvName) const;
};

// The uuid as a label holds it: LVM's text form without its dashes.
std::string LvmUuidWithoutDashes(const std::string& text);
// LVM's text form of a label's 32-character uuid: 6-4-4-4-4-4-6 characters.
std::string LvmUuidWithDashes(const std::string& uuid);

} // namespace orvane
