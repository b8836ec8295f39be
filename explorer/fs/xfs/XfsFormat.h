#pragma once
// The on-disk layout of XFS (version 4 and version 5 with checksums) as this
// reader uses it: the offset of every field beside its name, and the values
// it compares them with. Fields are big-endian except the CRC-32C fields of
// version 5 metadata, which are stored little-endian.

#include <cstddef>
#include <cstdint>

namespace orvane::xfs {

constexpr size_t kSuperblockReadSize = 4096;    // the largest sector size the superblock may claim

namespace superblock {
constexpr size_t kMagic = 0x00;                  // u32 "XFSB"
constexpr size_t kBlockSize = 0x04;              // u32
constexpr size_t kDataBlocks = 0x08;             // u64
constexpr size_t kRealtimeBlocks = 0x10;         // u64
constexpr size_t kRealtimeExtents = 0x18;        // u64
constexpr size_t kRootInode = 0x38;              // u64
constexpr size_t kAgBlocks = 0x54;               // u32
constexpr size_t kAgCount = 0x58;                // u32
constexpr size_t kVersion = 0x64;                // u16: version in the low 4 bits, feature bits above
constexpr size_t kSectorSize = 0x66;             // u16
constexpr size_t kInodeSize = 0x68;              // u16
constexpr size_t kInodesPerBlock = 0x6A;         // u16
constexpr size_t kBlockLog = 0x78;               // u8
constexpr size_t kSectorLog = 0x79;              // u8
constexpr size_t kInodeLog = 0x7A;               // u8
constexpr size_t kInodesPerBlockLog = 0x7B;      // u8
constexpr size_t kAgBlocksLog = 0x7C;            // u8
constexpr size_t kInProgress = 0x7E;             // u8: mkfs did not finish
constexpr size_t kDirBlockLog = 0xC0;            // u8: directory block = block << this
constexpr size_t kFeatures2 = 0xC8;              // u32 (version 4 additional features)
constexpr size_t kFeaturesIncompat = 0xD8;       // u32 (version 5)
constexpr size_t kCrc = 0xE0;                    // u32 little-endian (version 5)
constexpr size_t kMinSize = 0x108;               // through the metadata UUID

constexpr uint32_t kMagicValue = 0x58465342;     // "XFSB"
constexpr uint16_t kVersionMask = 0x000F;
constexpr uint16_t kVersion4 = 4;
constexpr uint16_t kVersion5 = 5;
constexpr uint16_t kVersionDirV2 = 0x2000;       // version 4: version 2 directories
constexpr uint16_t kVersionMoreBits = 0x8000;    // version 4: features2 counts
constexpr uint32_t kFeatures2FileType = 0x0200;  // version 4: directory entries carry a file type
constexpr uint32_t kIncompatFileType = 0x0001;
constexpr uint32_t kIncompatSparseInodes = 0x0002;
constexpr uint32_t kIncompatMetaUuid = 0x0004;
constexpr uint32_t kIncompatBigTime = 0x0008;
constexpr uint32_t kIncompatNeedsRepair = 0x0010;
constexpr uint32_t kIncompatLargeExtentCounts = 0x0020;
constexpr uint32_t kIncompatExchangeRange = 0x0040;
constexpr uint32_t kIncompatParentPointers = 0x0080;
// Incompatible features whose files this reader reads as it reads any other:
// inode chunk sparseness, the UUID that stamps metadata, 64-bit times, the
// repair mark, 64-bit extent counts, the logged range exchange and parent
// pointers (kept as attributes).
constexpr uint32_t kIncompatUnderstood = kIncompatFileType | kIncompatSparseInodes | kIncompatMetaUuid | kIncompatBigTime
                                         | kIncompatNeedsRepair | kIncompatLargeExtentCounts | kIncompatExchangeRange
                                         | kIncompatParentPointers;
constexpr uint32_t kMinBlockSize = 512;
constexpr uint32_t kMaxBlockSize = 65536;
constexpr uint32_t kMaxDirBlockSize = 65536;
} // namespace superblock

namespace inode {
constexpr size_t kMagic = 0x00;                  // u16 "IN"
constexpr size_t kMode = 0x02;                   // u16
constexpr size_t kVersion = 0x04;                // u8: 1, 2 or 3
constexpr size_t kFormat = 0x05;                 // u8: data fork format
constexpr size_t kOldLinkCount = 0x06;           // u16 (version 1 inodes)
constexpr size_t kUid = 0x08;                    // u32
constexpr size_t kGid = 0x0C;                    // u32
constexpr size_t kLinkCount = 0x10;              // u32 (version 2 and 3)
constexpr size_t kBigExtentCount = 0x18;         // u64 (64-bit extent counts)
constexpr size_t kAccessTime = 0x20;             // timestamp
constexpr size_t kModifyTime = 0x28;
constexpr size_t kChangeTime = 0x30;
constexpr size_t kSize = 0x38;                   // u64
constexpr size_t kExtentCount = 0x4C;            // u32
constexpr size_t kForkOffset = 0x52;             // u8: attribute fork offset in 8-byte units
constexpr size_t kFlags = 0x5A;                  // u16
constexpr size_t kCoreSize = 0x64;               // version 1 and 2: the data fork follows
constexpr size_t kCrc = 0x64;                    // u32 little-endian (version 3)
constexpr size_t kFlags2 = 0x78;                 // u64 (version 3)
constexpr size_t kCreateTime = 0x90;             // timestamp (version 3)
constexpr size_t kNumber = 0x98;                 // u64 (version 3): the inode's own number
constexpr size_t kCoreSizeV3 = 0xB0;

constexpr uint16_t kMagicValue = 0x494E;         // "IN"
constexpr uint8_t kFormatDevice = 0;
constexpr uint8_t kFormatLocal = 1;
constexpr uint8_t kFormatExtents = 2;
constexpr uint8_t kFormatBtree = 3;
constexpr uint16_t kFlagRealtime = 0x0001;
constexpr uint64_t kFlags2BigTime = 0x0008;
constexpr uint64_t kFlags2LargeExtentCounts = 0x0010;

constexpr uint16_t kTypeMask = 0xF000;
constexpr uint16_t kTypeRegular = 0x8000;
constexpr uint16_t kTypeDirectory = 0x4000;
constexpr uint16_t kTypeSymlink = 0xA000;
} // namespace inode

// Timestamps: signed seconds and nanoseconds, or with big time one u64 of
// nanoseconds since the lowest 32-bit time (1901-12-13T20:45:52Z).
namespace time {
constexpr size_t kSeconds = 0;                   // i32
constexpr int64_t kBigTimeEpochOffset = int64_t(1) << 31;
constexpr uint64_t kNanoseconds = 1000000000;
} // namespace time

// One extent record: 128 bits, big-endian, from the top: the unwritten flag
// (1), the file offset (54), the start block (52), the block count (21).
namespace extent {
constexpr size_t kSize = 16;
constexpr unsigned kOffsetShift = 9;
constexpr uint64_t kOffsetMask = (uint64_t(1) << 54) - 1;
constexpr uint64_t kStartHighMask = (uint64_t(1) << 9) - 1;
constexpr unsigned kStartLowShift = 21;
constexpr uint64_t kCountMask = (uint64_t(1) << 21) - 1;
} // namespace extent

// The extent B+tree: its root in the inode fork (level, record count, then
// keys and pointers split at the root's capacity) and its long-form blocks.
namespace bmbt {
constexpr size_t kRootLevel = 0x00;              // u16
constexpr size_t kRootRecords = 0x02;            // u16
constexpr size_t kRootHeaderSize = 4;
constexpr size_t kMagic = 0x00;                  // u32
constexpr size_t kLevel = 0x04;                  // u16
constexpr size_t kRecords = 0x06;                // u16
constexpr size_t kOwner = 0x38;                  // u64 (version 5)
constexpr size_t kCrc = 0x40;                    // u32 little-endian (version 5)
constexpr size_t kHeaderSize = 24;
constexpr size_t kHeaderSizeV5 = 72;
constexpr size_t kKeySize = 8;
constexpr size_t kPointerSize = 8;
constexpr uint32_t kMagicValue = 0x424D4150;     // "BMAP"
constexpr uint32_t kMagicValueV5 = 0x424D4133;   // "BMA3"
constexpr uint16_t kMaxLevels = 9;
} // namespace bmbt

namespace dir {
// Short form, in the inode: count, count of 8-byte numbers, parent, entries.
constexpr size_t kShortCount = 0x00;             // u8
constexpr size_t kShortWideCount = 0x01;         // u8: nonzero when inode numbers take 8 bytes
constexpr size_t kShortParent = 0x02;            // u32 or u64
constexpr size_t kShortEntryNameLength = 0x00;   // u8
constexpr size_t kShortEntryName = 0x03;         // after a u16 offset tag

// Data blocks.
constexpr size_t kMagic = 0x00;                  // u32
constexpr size_t kCrc = 0x04;                    // u32 little-endian (version 5)
constexpr size_t kOwner = 0x28;                  // u64 (version 5)
constexpr size_t kHeaderSize = 16;               // magic and the best-free table
constexpr size_t kHeaderSizeV5 = 64;
constexpr uint32_t kMagicBlock = 0x58443242;     // "XD2B": the single block of a block folder
constexpr uint32_t kMagicData = 0x58443244;      // "XD2D"
constexpr uint32_t kMagicBlockV5 = 0x58444233;   // "XDB3"
constexpr uint32_t kMagicDataV5 = 0x58444433;    // "XDD3"
constexpr size_t kBlockTailSize = 8;             // leaf count and stale count at the block's end
constexpr size_t kBlockTailCount = 0x00;         // u32 in the tail
constexpr size_t kLeafEntrySize = 8;
constexpr uint16_t kFreeTag = 0xFFFF;
constexpr size_t kUnusedLength = 0x02;           // u16 of an unused stretch
constexpr size_t kEntryInode = 0x00;             // u64
constexpr size_t kEntryNameLength = 0x08;        // u8
constexpr size_t kEntryName = 0x09;
constexpr size_t kEntryAlign = 8;
constexpr size_t kEntryTagSize = 2;
// The leaf and free-index blocks of a folder lie from these file offsets on;
// its entries are all in the data blocks below.
constexpr uint64_t kLeafOffset = uint64_t(32) << 30;

constexpr uint8_t kTypeRegular = 1;
constexpr uint8_t kTypeDirectory = 2;
constexpr uint8_t kTypeSymlink = 7;
} // namespace dir

// A symbolic link's target in blocks of its own; version 5 blocks start with a header.
namespace symlink {
constexpr size_t kMagic = 0x00;                  // u32 "XSLM"
constexpr size_t kOffset = 0x04;                 // u32: where in the target this block's bytes go
constexpr size_t kBytes = 0x08;                  // u32
constexpr size_t kCrc = 0x0C;                    // u32 little-endian
constexpr size_t kOwner = 0x20;                  // u64
constexpr size_t kHeaderSize = 56;
constexpr uint32_t kMagicValue = 0x58534C4D;
constexpr uint64_t kMaxTarget = 1024;
} // namespace symlink

} // namespace orvane::xfs
