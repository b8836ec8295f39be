#pragma once
// The on-disk layout of FAT12, FAT16 and FAT32 as this reader uses it: the
// boot sector's BIOS parameter block, the table's special values and the
// 32-byte directory entry (short and long-name forms). All fields are
// little-endian.

#include <cstddef>
#include <cstdint>

#include "DiskSector.h"

namespace orvane::fat {

constexpr uint64_t kSectorSize = kDiskSectorSize;   // the disk's sectors; the volume's own may be larger
constexpr uint32_t kFirstCluster = 2;               // clusters are numbered from 2
constexpr uint64_t kRootNode = 2;                   // the root folder; other nodes are entry offsets / 32

namespace boot {
constexpr size_t kJump = 0x00;                // u8: 0xEB (short jump) or 0xE9 (near jump)
constexpr size_t kOemName = 0x03;             // 8 bytes: "NTFS    " and "EXFAT   " are not FAT
constexpr size_t kBytesPerSector = 0x0B;      // u16: 512, 1024, 2048 or 4096
constexpr size_t kSectorsPerCluster = 0x0D;   // u8: a power of two up to 128
constexpr size_t kReservedSectors = 0x0E;     // u16
constexpr size_t kFatCount = 0x10;            // u8
constexpr size_t kRootEntries = 0x11;         // u16: 0 on FAT32
constexpr size_t kTotalSectors16 = 0x13;      // u16: 0 when the count needs 32 bits
constexpr size_t kMedia = 0x15;               // u8
constexpr size_t kFatSectors16 = 0x16;        // u16: 0 on FAT32
constexpr size_t kTotalSectors32 = 0x20;      // u32
constexpr size_t kFatSectors32 = 0x24;        // u32 (FAT32)
constexpr size_t kExtendedFlags = 0x28;       // u16 (FAT32): bit 7 set = only the active FAT (bits 0-3) is kept
constexpr size_t kRootCluster = 0x2C;         // u32 (FAT32)
constexpr size_t kSignature = 0x1FE;          // u16: 0xAA55

constexpr uint8_t kShortJump = 0xEB;
constexpr uint8_t kNearJump = 0xE9;
constexpr uint16_t kSignatureValue = 0xAA55;
constexpr uint16_t kMirroringDisabled = 0x80;
constexpr uint16_t kActiveFatMask = 0x0F;
constexpr uint32_t kMaxSectorsPerCluster = 128;
constexpr uint32_t kMaxFatCount = 4;
} // namespace boot

// Cluster counts that decide the table's width: below 4085 FAT12, below 65525 FAT16.
constexpr uint64_t kMaxFat12Clusters = 4084;
constexpr uint64_t kMaxFat16Clusters = 65524;
constexpr uint64_t kMaxFat32Clusters = 0x0FFFFFF5;   // 28-bit entries, the top values being marks

namespace entry {
constexpr size_t kSize = 32;
constexpr size_t kName = 0x00;                // 11 bytes: 8 of name, 3 of extension, space padded
constexpr size_t kAttributes = 0x0B;          // u8
constexpr size_t kCaseFlags = 0x0C;           // u8: 0x08 name, 0x10 extension shown in lower case
constexpr size_t kCreatedTenths = 0x0D;       // u8: 10 ms units, 0-199
constexpr size_t kCreatedTime = 0x0E;         // u16
constexpr size_t kCreatedDate = 0x10;         // u16
constexpr size_t kAccessedDate = 0x12;        // u16
constexpr size_t kClusterHigh = 0x14;         // u16 (FAT32)
constexpr size_t kModifiedTime = 0x16;        // u16
constexpr size_t kModifiedDate = 0x18;        // u16
constexpr size_t kClusterLow = 0x1A;          // u16
constexpr size_t kFileSize = 0x1C;            // u32

constexpr uint8_t kEndOfFolder = 0x00;        // first name byte: no entry here or after
constexpr uint8_t kDeleted = 0xE5;            // first name byte
constexpr uint8_t kStandsForE5 = 0x05;        // first name byte of a name that starts with 0xE5

constexpr uint8_t kReadOnly = 0x01;
constexpr uint8_t kHidden = 0x02;
constexpr uint8_t kSystem = 0x04;
constexpr uint8_t kVolumeLabel = 0x08;
constexpr uint8_t kFolder = 0x10;
constexpr uint8_t kArchive = 0x20;
constexpr uint8_t kLongNameMask = 0x3F;
constexpr uint8_t kLongName = 0x0F;           // read-only, hidden, system and volume label together

constexpr uint8_t kLowerCaseName = 0x08;
constexpr uint8_t kLowerCaseExtension = 0x10;
} // namespace entry

// A long-name entry: 13 UTF-16 units of the name in three pieces.
namespace long_name {
constexpr size_t kOrdinal = 0x00;             // u8: 1-20, 0x40 on the last piece (stored first)
constexpr size_t kFirstUnits = 0x01;          // 5 units
constexpr size_t kChecksum = 0x0D;            // u8: checksum of the short name it belongs to
constexpr size_t kSecondUnits = 0x0E;         // 6 units
constexpr size_t kThirdUnits = 0x1C;          // 2 units
constexpr uint8_t kLastPiece = 0x40;
constexpr uint8_t kOrdinalMask = 0x1F;
constexpr uint8_t kMaxPieces = 20;            // 255 characters
constexpr size_t kUnitsPerEntry = 13;
} // namespace long_name

} // namespace orvane::fat
