#pragma once
// Layouts of the partition tables read here: the MBR (and the extended boot
// records of its logical partitions, which share its layout) and the GPT
// header and entries. Offsets in bytes, fields little-endian.

#include <cstddef>
#include <cstdint>

#include "DiskSector.h"

namespace orvane::partition_format {

constexpr uint64_t kSectorSize = kDiskSectorSize;

namespace mbr {
constexpr size_t kFirstEntry = 0x1BE;       // four 16-byte entries
constexpr size_t kEntrySize = 16;
constexpr size_t kEntryCount = 4;
constexpr size_t kSignature = 510;          // u16, 0xAA55
constexpr uint16_t kSignatureValue = 0xAA55;
// In an entry:
constexpr size_t kType = 4;                 // u8
constexpr size_t kFirstLba = 8;             // u32
constexpr size_t kSectorCount = 12;         // u32
// Type bytes that have a meaning for the table itself.
constexpr uint8_t kProtectiveGpt = 0xEE;
constexpr uint8_t kExtendedChs = 0x05;
constexpr uint8_t kExtendedLba = 0x0F;
constexpr uint8_t kExtendedLinux = 0x85;
} // namespace mbr

namespace gpt {
constexpr char kSignature[] = "EFI PART";   // 8 bytes at 0
constexpr size_t kSignatureSize = 8;
constexpr size_t kHeaderSizeField = 12;     // u32
constexpr size_t kHeaderCrc = 16;           // u32, CRC-32 over the header size with this field 0
constexpr size_t kMyLba = 24;               // u64
constexpr size_t kAlternateLba = 32;        // u64
constexpr size_t kEntryArrayLba = 72;       // u64
constexpr size_t kEntryCount = 80;          // u32
constexpr size_t kEntrySizeField = 84;      // u32
constexpr size_t kEntryArrayCrc = 88;       // u32, CRC-32 over count x size bytes
constexpr size_t kMinHeaderSize = 92;
// In an entry:
constexpr size_t kTypeGuid = 0;             // 16 bytes; all zero: an unused entry
constexpr size_t kGuidSize = 16;
constexpr size_t kEntryFirstLba = 32;       // u64
constexpr size_t kEntryLastLba = 40;        // u64, inclusive
constexpr size_t kMinEntrySize = 128;
} // namespace gpt

} // namespace orvane::partition_format
