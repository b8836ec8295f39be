#pragma once
// The on-disk layout of ext2, ext3 and ext4 as this reader uses it: the offset
// of every field beside its name, and the values it compares them with. All
// fields are little-endian.

#include <cstddef>
#include <cstdint>

#include "DiskSector.h"

namespace orvane::ext {

constexpr uint64_t kSectorSize = kDiskSectorSize;
constexpr uint64_t kSuperblockOffset = 1024;     // from the partition's start, whatever the block size
constexpr size_t kSuperblockSize = 1024;
constexpr uint32_t kMaxBlockSizeShift = 6;       // 1024 << 6 = 64 KiB
constexpr uint64_t kRootInode = 2;

namespace superblock {
constexpr size_t kInodeCount = 0x00;             // u32
constexpr size_t kBlockCountLow = 0x04;          // u32
constexpr size_t kFreeInodeCount = 0x10;         // u32
constexpr size_t kFirstDataBlock = 0x14;         // u32: 1 with 1 KiB blocks, else 0
constexpr size_t kBlockSizeShift = 0x18;         // u32: block size = 1024 << shift
constexpr size_t kBlocksPerGroup = 0x20;         // u32
constexpr size_t kInodesPerGroup = 0x28;         // u32
constexpr size_t kMagic = 0x38;                  // u16
constexpr size_t kRevisionLevel = 0x4C;          // u32: 0 = fixed 128-byte inodes
constexpr size_t kInodeSize = 0x58;              // u16 (revision 1 and later)
constexpr size_t kFeatureIncompat = 0x60;        // u32
constexpr size_t kFeatureRoCompat = 0x64;        // u32
constexpr size_t kDescriptorSize = 0xFE;         // u16 (64-bit file systems)
constexpr size_t kFirstMetaGroup = 0x104;        // u32 (meta_bg)
constexpr size_t kBlockCountHigh = 0x150;        // u32 (64-bit file systems)

constexpr uint16_t kMagicValue = 0xEF53;
constexpr uint32_t kIncompatFileType = 0x0002;   // directory entries carry a file type
constexpr uint32_t kIncompatRecover = 0x0004;    // the journal needs recovery
constexpr uint32_t kIncompatMetaGroups = 0x0010; // descriptor blocks spread over the meta groups
constexpr uint32_t kIncompatExtents = 0x0040;
constexpr uint32_t kIncompat64Bit = 0x0080;
constexpr uint32_t kIncompatLargeDir = 0x4000;   // folder sizes use the high size word too
constexpr uint32_t kRoCompatSparseSuper = 0x0001; // superblock copies only in groups 0, 1 and powers of 3, 5, 7
constexpr uint16_t kRevision0InodeSize = 128;
constexpr uint16_t kMinDescriptorSize = 32;
constexpr uint16_t kMin64BitDescriptorSize = 64;
} // namespace superblock

namespace descriptor {
constexpr size_t kInodeTableLow = 0x08;          // u32
constexpr size_t kInodeTableHigh = 0x28;         // u32 (descriptors of 64 bytes and more)
} // namespace descriptor

namespace inode {
constexpr size_t kMode = 0x00;                   // u16
constexpr size_t kUidLow = 0x02;                 // u16
constexpr size_t kSizeLow = 0x04;                // u32
constexpr size_t kAccessTime = 0x08;             // u32
constexpr size_t kChangeTime = 0x0C;             // u32, shown as the creation time
constexpr size_t kModifyTime = 0x10;             // u32
constexpr size_t kGidLow = 0x18;                 // u16
constexpr size_t kFlags = 0x20;                  // u32
constexpr size_t kBlockArea = 0x28;              // 60 bytes: extent tree root or 15 block numbers
constexpr size_t kBlockAreaSize = 60;
constexpr size_t kSizeHigh = 0x6C;               // u32
constexpr size_t kUidHigh = 0x78;                // u16 (Linux)
constexpr size_t kGidHigh = 0x7A;                // u16 (Linux)
constexpr size_t kExtraSize = 0x80;              // u16: bytes used past the first 128
constexpr size_t kChangeTimeExtra = 0x84;        // u32: epoch bits 0-1, nanoseconds above
constexpr size_t kModifyTimeExtra = 0x88;
constexpr size_t kAccessTimeExtra = 0x8C;
constexpr size_t kCreateTime = 0x90;             // u32, ext4 large inodes
constexpr size_t kCreateTimeExtra = 0x94;
constexpr size_t kBaseSize = 128;

constexpr uint16_t kTypeMask = 0xF000;
constexpr uint16_t kTypeRegular = 0x8000;
constexpr uint16_t kTypeDirectory = 0x4000;
constexpr uint32_t kFlagExtents = 0x00080000;
constexpr uint32_t kFlagInlineData = 0x10000000;

// Block map slots of the block area, as indexes of its u32 block numbers.
constexpr size_t kDirectBlocks = 12;
constexpr size_t kSingleIndirectSlot = 12;
constexpr size_t kDoubleIndirectSlot = 13;
constexpr size_t kTripleIndirectSlot = 14;
} // namespace inode

namespace extent {
constexpr size_t kHeaderSize = 12;
constexpr size_t kMagic = 0x00;                  // u16
constexpr size_t kEntries = 0x02;                // u16
constexpr size_t kMaxEntries = 0x04;             // u16
constexpr size_t kDepth = 0x06;                  // u16
constexpr size_t kEntrySize = 12;
// Leaf entry.
constexpr size_t kLeafLogical = 0x00;            // u32 ee_block
constexpr size_t kLeafLength = 0x04;             // u16 ee_len
constexpr size_t kLeafStartHigh = 0x06;          // u16
constexpr size_t kLeafStartLow = 0x08;           // u32
// Index entry.
constexpr size_t kIndexLogical = 0x00;           // u32 ei_block
constexpr size_t kIndexChildLow = 0x04;          // u32
constexpr size_t kIndexChildHigh = 0x08;         // u16

constexpr uint16_t kMagicValue = 0xF30A;
constexpr uint16_t kMaxDepth = 5;
constexpr uint16_t kMaxInitialisedLength = 32768; // a longer ee_len is uninitialised: ee_len - 32768 blocks
} // namespace extent

namespace dirent {
constexpr size_t kInode = 0x00;                  // u32
constexpr size_t kRecordLength = 0x04;           // u16
constexpr size_t kNameLength = 0x06;             // u8
constexpr size_t kFileType = 0x07;               // u8 (0 without the file type feature)
constexpr size_t kName = 0x08;
constexpr size_t kHeaderSize = 8;

constexpr uint8_t kTypeUnknown = 0;
constexpr uint8_t kTypeRegular = 1;
constexpr uint8_t kTypeDirectory = 2;
} // namespace dirent

} // namespace orvane::ext
