#pragma once
// The on-disk layout of a VHDX file as this reader uses it: the file type
// identifier, the two headers, the two region tables, the metadata region and
// the block allocation table's entries. All fields are little-endian; GUIDs
// are kept as their 16 stored bytes (the first three fields little-endian).

#include <array>
#include <cstddef>
#include <cstdint>

namespace orvane::vhdx {

using Guid = std::array<uint8_t, 16>;

constexpr uint64_t kKiB = 1024;
constexpr uint64_t kMiB = 1024 * kKiB;

constexpr char kFileSignature[] = "vhdxfile";     // 8 bytes at 0
constexpr uint64_t kHeaderOffsets[2] = {64 * kKiB, 128 * kKiB};
constexpr uint64_t kRegionTableOffsets[2] = {192 * kKiB, 256 * kKiB};

namespace header {
constexpr size_t kSize = 4 * kKiB;                // the checksum covers all of it
constexpr size_t kSignature = 0;                  // u32 "head"
constexpr size_t kChecksum = 4;                   // u32 CRC-32C with this field zero
constexpr size_t kSequenceNumber = 8;             // u64
constexpr size_t kDataWriteGuid = 32;             // 16 bytes: a child's parent linkage names it
constexpr size_t kLogGuid = 48;                   // 16 bytes: all zeros when the log holds nothing to replay
constexpr size_t kVersion = 66;                   // u16: 1
constexpr uint32_t kSignatureValue = 0x64616568;  // "head"
} // namespace header

namespace region_table {
constexpr size_t kSize = 64 * kKiB;
constexpr size_t kSignature = 0;                  // u32 "regi"
constexpr size_t kChecksum = 4;
constexpr size_t kEntryCount = 8;                 // u32, at most 2047
constexpr size_t kEntries = 16;
constexpr size_t kEntrySize = 32;                 // GUID, u64 file offset, u32 length, u32 required
constexpr size_t kEntryOffset = 16;
constexpr size_t kEntryLength = 24;
constexpr uint32_t kSignatureValue = 0x69676572;  // "regi"
constexpr uint32_t kMaxEntries = 2047;
} // namespace region_table

namespace metadata {
constexpr char kSignature[] = "metadata";         // 8 bytes at the region's start
constexpr size_t kTableSize = 64 * kKiB;          // the table; the items follow it
constexpr uint32_t kMaxItemSize = 1024 * kKiB;    // no item is longer
constexpr size_t kEntryCount = 10;                // u16
constexpr size_t kEntries = 32;
constexpr size_t kEntrySize = 32;                 // GUID, u32 offset (from the region), u32 length, u32 flags
constexpr size_t kEntryOffset = 16;
constexpr size_t kEntryLength = 20;
constexpr uint32_t kMaxEntries = 2047;
constexpr uint32_t kHasParent = 0x2;              // of the file parameters' flags
} // namespace metadata

namespace parent_locator {
constexpr size_t kType = 0;                       // GUID
constexpr size_t kKeyValueCount = 18;             // u16
constexpr size_t kEntries = 20;
constexpr size_t kEntrySize = 12;                 // u32 key offset, u32 value offset (from the locator's start), u16 key length, u16 value length
constexpr size_t kKeyOffset = 0;
constexpr size_t kValueOffset = 4;
constexpr size_t kKeyLength = 8;
constexpr size_t kValueLength = 10;
// UTF-16LE keys whose values name the parent, best first.
constexpr const char* kPathKeys[] = {"relative_path", "absolute_win32_path", "volume_path"};
constexpr const char* kLinkageKey = "parent_linkage";
} // namespace parent_locator

namespace bat {
constexpr uint64_t kStateMask = 0x7;
constexpr unsigned kOffsetShift = 20;             // the rest: the block's offset in the file, in MiB
// Payload block states.
constexpr uint64_t kNotPresent = 0;
constexpr uint64_t kUndefined = 1;
constexpr uint64_t kZero = 2;
constexpr uint64_t kUnmapped = 3;
constexpr uint64_t kFullyPresent = 6;
constexpr uint64_t kPartiallyPresent = 7;
constexpr uint64_t kSectorsPerBitmap = uint64_t(1) << 23;   // sectors one sector bitmap block describes
constexpr uint64_t kBitmapPresent = 6;            // a sector bitmap block's state when the file holds it
} // namespace bat

// {2DC27766-F623-4200-9D64-115E9BFD4A08}
constexpr Guid kBatRegion = {0x66, 0x77, 0xC2, 0x2D, 0x23, 0xF6, 0x00, 0x42, 0x9D, 0x64, 0x11, 0x5E, 0x9B, 0xFD, 0x4A, 0x08};
// {8B7CA206-4790-4B9A-B8FE-575F050F886E}
constexpr Guid kMetadataRegion = {0x06, 0xA2, 0x7C, 0x8B, 0x90, 0x47, 0x9A, 0x4B, 0xB8, 0xFE, 0x57, 0x5F, 0x05, 0x0F, 0x88, 0x6E};
// {CAA16737-FA36-4D43-B3B6-33F0AA44E76B}
constexpr Guid kFileParameters = {0x37, 0x67, 0xA1, 0xCA, 0x36, 0xFA, 0x43, 0x4D, 0xB3, 0xB6, 0x33, 0xF0, 0xAA, 0x44, 0xE7, 0x6B};
// {2FA54224-CD1B-4876-B211-5DBED83BF4B8}
constexpr Guid kVirtualDiskSize = {0x24, 0x42, 0xA5, 0x2F, 0x1B, 0xCD, 0x76, 0x48, 0xB2, 0x11, 0x5D, 0xBE, 0xD8, 0x3B, 0xF4, 0xB8};
// {A8D35F2D-B30B-454D-ABF7-D3D84834AB0C}
constexpr Guid kParentLocator = {0x2D, 0x5F, 0xD3, 0xA8, 0x0B, 0xB3, 0x4D, 0x45, 0xAB, 0xF7, 0xD3, 0xD8, 0x48, 0x34, 0xAB, 0x0C};
// {8141BF1D-A96F-4709-BA47-F233A8FAAB5F}
constexpr Guid kLogicalSectorSize = {0x1D, 0xBF, 0x41, 0x81, 0x6F, 0xA9, 0x09, 0x47, 0xBA, 0x47, 0xF2, 0x33, 0xA8, 0xFA, 0xAB, 0x5F};

} // namespace orvane::vhdx
