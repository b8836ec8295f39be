#pragma once
// Disk images holding LVM2 volume groups, made at test time by the real
// tools. The kernel's device-mapper is not needed: the physical volumes are
// made by pvcreate and vgcreate on loop devices over regions of the image,
// the logical volumes are added to the text vgcfgbackup writes and put on
// the disk by vgcfgrestore, and each volume's bytes are written by the test
// where its extents lie (the data start plus extent x extent size).

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace orvane::testing {

struct LvmStripe {
    size_t pv = 0;            // index into LvmDiskLayout::pvRegions, named pvN in the text
    uint64_t extent = 0;      // the first extent on that physical volume
};
struct LvmSegment {
    uint64_t extents = 0;                 // extents of the logical volume; each follows the one before
    std::vector<LvmStripe> stripes;       // one for a linear segment
    uint64_t stripeSectors = 0;           // chunk size, with more than one stripe
};
struct LvmVolume {
    std::string name;
    std::vector<LvmSegment> segments;
};

struct LvmDiskLayout {
    uint64_t diskBytes = 0;
    std::string sfdiskScript;                                  // "" for none
    std::vector<std::pair<uint64_t, uint64_t>> pvRegions;      // byte offset and length of each physical volume
    std::string group = "vg";
    uint32_t extentKiB = 1024;
    std::vector<LvmVolume> volumes;
    std::string extraText;      // logical volume sections written as they are (kinds not read)
};

// An MBR disk of `diskBytes` with two partitions of type 0x8E, each a
// physical volume: the first at LBA 2048 of `firstSectors`, the second at
// LBA `secondStart` of `secondSectors`.
LvmDiskLayout TwoLvmPartitions(const std::string& group, uint64_t diskBytes, uint64_t firstSectors, uint64_t secondStart,
                               uint64_t secondSectors);

// One image of 2 x `diskBytes` whose halves are each a whole-disk physical
// volume: cut in two by SplitImage, the disks of a group spread over two.
LvmDiskLayout TwoWholeDiskVolumes(const std::string& group, uint64_t diskBytes);
// Writes the first `at` bytes of `image` to `first`, the rest to `second`.
void SplitImage(const std::string& image, uint64_t at, const std::string& first, const std::string& second);

struct LvmDisk {
    bool skipped = false;       // a tool, root or a loop device is missing: `problem` says which
    std::string problem;        // why the image could not be made; empty when it was
    std::vector<uint64_t> dataStart;   // each physical volume's first extent, bytes from the disk's start
    std::string lvs;            // `lvs` of the group: "vg lv bytes" lines, sorted
};

// Makes `image` as `layout` says, in `scratch` (a folder for the tools' files).
LvmDisk MakeLvmDisk(const std::string& image, const LvmDiskLayout& layout, const std::string& scratch);

// Writes `bytes` (at most the volume's size) as volume `volume`'s content.
void WriteLogicalVolume(const std::string& image, const LvmDiskLayout& layout, const LvmDisk& disk,
                        const LvmVolume& volume, const std::string& bytes);

// The logical volume's section as vgcfgbackup writes it.
std::string LvmVolumeText(const LvmVolume& volume);

} // namespace orvane::testing
