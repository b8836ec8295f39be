#pragma once
// The on-disk layout of exFAT as this reader uses it: the boot sector, the
// boot region's checksum, and the 32-byte directory entries of the critical
// kinds (allocation bitmap, up-case table, volume label, and the file, stream
// extension and file name entries of an entry set). All fields are little-endian.

#include <cstddef>
#include <cstdint>

namespace orvane::exfat {

constexpr uint64_t kRootNode = 2;
constexpr uint64_t kBootRegionSectors = 12;   // boot sector, 8 extended, OEM, reserved, checksum

namespace boot {
constexpr size_t kJump = 0x00;                 // EB 76 90
constexpr size_t kName = 0x03;                 // "EXFAT   "
constexpr size_t kMustBeZero = 0x0B;           // 53 bytes where FAT keeps its parameter block
constexpr size_t kMustBeZeroLength = 53;
constexpr size_t kVolumeLength = 0x48;         // u64, sectors
constexpr size_t kFatOffset = 0x50;            // u32, sectors
constexpr size_t kFatLength = 0x54;            // u32, sectors
constexpr size_t kClusterHeapOffset = 0x58;    // u32, sectors
constexpr size_t kClusterCount = 0x5C;         // u32
constexpr size_t kRootCluster = 0x60;          // u32
constexpr size_t kRevision = 0x68;             // u16: major in the high byte
constexpr size_t kVolumeFlags = 0x6A;          // u16: bit 0 the active FAT; left out of the checksum
constexpr size_t kBytesPerSectorShift = 0x6C;  // u8: 9-12
constexpr size_t kSectorsPerClusterShift = 0x6D;   // u8: up to 25 minus the sector shift
constexpr size_t kFatCount = 0x6E;             // u8: 1 or 2
constexpr size_t kPercentInUse = 0x70;         // u8, left out of the checksum
constexpr size_t kSignature = 0x1FE;           // u16: 0xAA55

constexpr uint16_t kSignatureValue = 0xAA55;
constexpr uint16_t kActiveFatFlag = 0x0001;
constexpr uint32_t kMaxClusterShiftSum = 25;   // a cluster is at most 32 MiB
} // namespace boot

namespace entry {
constexpr size_t kSize = 32;
constexpr size_t kType = 0x00;                 // u8: bit 7 in use; 0 ends the folder

constexpr uint8_t kEndOfFolder = 0x00;
constexpr uint8_t kInUse = 0x80;
constexpr uint8_t kSecondary = 0x40;           // of an in-use type: part of a set
constexpr uint8_t kBitmap = 0x81;
constexpr uint8_t kUpcase = 0x82;
constexpr uint8_t kLabel = 0x83;
constexpr uint8_t kFile = 0x85;
constexpr uint8_t kStream = 0xC0;
constexpr uint8_t kFileName = 0xC1;

// Allocation bitmap and up-case table entries.
constexpr size_t kTableChecksum = 0x04;        // u32 (up-case table)
constexpr size_t kFirstCluster = 0x14;         // u32
constexpr size_t kDataLength = 0x18;           // u64
} // namespace entry

namespace file {
constexpr size_t kSecondaryCount = 0x01;       // u8
constexpr size_t kSetChecksum = 0x02;          // u16, over the whole set but these two bytes
constexpr size_t kAttributes = 0x04;           // u16
constexpr size_t kCreated = 0x08;              // u32 timestamp
constexpr size_t kModified = 0x0C;
constexpr size_t kAccessed = 0x10;
constexpr size_t kCreated10ms = 0x14;          // u8
constexpr size_t kModified10ms = 0x15;
constexpr size_t kCreatedUtcOffset = 0x16;     // u8: bit 7 valid, bits 0-6 signed quarter hours
constexpr size_t kModifiedUtcOffset = 0x17;
constexpr size_t kAccessedUtcOffset = 0x18;

constexpr uint16_t kFolder = 0x0010;
constexpr uint16_t kSystem = 0x0004;
constexpr uint8_t kMinSecondaries = 2;         // a stream extension and one name entry
constexpr uint8_t kMaxSecondaries = 18;        // the stream, 17 name entries of 255 characters
} // namespace file

namespace stream {
constexpr size_t kFlags = 0x01;                // u8
constexpr size_t kNameLength = 0x03;           // u8, UTF-16 units
constexpr size_t kNameHash = 0x04;             // u16
constexpr size_t kValidDataLength = 0x08;      // u64
constexpr size_t kFirstCluster = 0x14;         // u32
constexpr size_t kDataLength = 0x18;           // u64

constexpr uint8_t kAllocationPossible = 0x01;
constexpr uint8_t kNoFatChain = 0x02;          // the clusters follow each other; the table is not kept
} // namespace stream

namespace file_name {
constexpr size_t kName = 0x02;                 // 15 UTF-16 units
constexpr size_t kUnitsPerEntry = 15;
} // namespace file_name

} // namespace orvane::exfat
