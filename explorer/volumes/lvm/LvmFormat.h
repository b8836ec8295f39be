#pragma once
// The on-disk layout of an LVM2 physical volume: the label in one of its
// first four sectors, the physical volume header it points to, and the
// header of each metadata area with the locations of the volume group's
// text. Offsets in bytes, fields little-endian; sizes and offsets of areas
// are in bytes from the physical volume's start.

#include <cstddef>
#include <cstdint>

namespace orvane::lvm_format {

constexpr uint64_t kSectorSize = 512;
// Every checksum of the format is this CRC-32 variant's, started here.
constexpr uint32_t kChecksumStart = 0xf597a6cf;

namespace label {
constexpr uint64_t kSectorsScanned = 4;     // the label lies in one of sectors 0-3
constexpr char kId[] = "LABELONE";          // 8 bytes at 0
constexpr size_t kIdSize = 8;
constexpr size_t kSectorNumber = 8;         // u64, the sector the label is in
constexpr size_t kChecksum = 16;            // u32, over bytes 20-511 of the sector
constexpr size_t kChecksummedFrom = 20;
constexpr size_t kContentOffset = 20;       // u32, where the PV header starts in the sector
constexpr size_t kType = 24;                // 8 bytes, "LVM2 001"
constexpr char kTypeLvm2[] = "LVM2 001";
} // namespace label

namespace pv_header {
constexpr size_t kUuid = 0;                 // 32 characters, the uuid without dashes
constexpr size_t kUuidSize = 32;
constexpr size_t kDeviceSize = 32;          // u64, bytes
constexpr size_t kAreas = 40;               // lists of {u64 offset, u64 size}, each ended by an all-zero pair:
constexpr size_t kAreaSize = 16;            // the data areas, then the metadata areas
} // namespace pv_header

namespace mda_header {
constexpr size_t kSize = 512;
constexpr size_t kChecksum = 0;             // u32, over bytes 4-511
constexpr size_t kChecksummedFrom = 4;
constexpr size_t kMagic = 4;                // 16 bytes
constexpr char kMagicValue[] = " LVM2 x[5A%r0N*>";
constexpr size_t kMagicSize = 16;
constexpr size_t kVersion = 20;             // u32, 1
constexpr size_t kStart = 24;               // u64, the area's own offset on the physical volume
constexpr size_t kAreaSize = 32;            // u64, the area's size
constexpr size_t kLocations = 40;           // {u64 offset, u64 size, u32 checksum, u32 flags}, ended by all zeros
constexpr size_t kLocationSize = 24;
// In a location:
constexpr size_t kLocationOffset = 0;       // from the area's start; the text wraps to just past this header
constexpr size_t kLocationTextSize = 8;
constexpr size_t kLocationChecksum = 16;
constexpr size_t kLocationFlags = 20;
constexpr uint32_t kLocationIgnored = 1;
} // namespace mda_header

} // namespace orvane::lvm_format
