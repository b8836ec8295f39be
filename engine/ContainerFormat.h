#pragma once
// Layout of the backup container: every on-disk offset the engine reads, in one
// place, so the code can be held against the record tables. All integers are
// little-endian; offsets are relative to the start of their record.

#include <cstdint>

namespace orvane::format {

constexpr uint32_t kPageSize = 4096;
constexpr uint32_t kDefaultBlockSize = 0x100000;   // 1 MiB
constexpr uint64_t kMiB = 0x100000;

// Container header: the 4096 bytes at offset 0.
namespace header {
constexpr uint64_t kOffset = 0;
constexpr uint32_t kFormatVersion = 0x000;      // u32
constexpr uint32_t kSnapshotFormat = 0x107;     // u32
constexpr uint32_t kBlockSize = 0x10B;          // u32, 1 MiB by default; writers also use 256 KiB to 8 MiB
constexpr uint32_t kClusterAlign = 0x10F;       // u8
// A block size is plausible when it is a power of two in this range.
constexpr uint32_t kSmallestPlausibleBlockSize = 0x10000;     // 64 KiB
constexpr uint32_t kLargestPlausibleBlockSize = 0x4000000;    // 64 MiB
constexpr bool PlausibleBlockSize(uint32_t size)
{
    return size >= kSmallestPlausibleBlockSize && size <= kLargestPlausibleBlockSize && (size & (size - 1)) == 0;
}
// The format version an older writer marks its containers with: it chains its
// metadata pages and checksums slots and banks with CRC-32.
constexpr uint32_t kOlderWriterFormat = 0x10008;
// Slots of this snapshot format and older carry CRC-32, later ones CRC-32C.
constexpr uint32_t kLastCrc32SnapshotFormat = 5;
} // namespace header

// Metadata slot: the first at 0x1000, the second right after it. A slot takes
// its fixed fields and its bank table's capacity, in whole pages: 0x81000 for
// the 32512 banks of current writers, 0xD000 for the 2976 of older ones.
namespace slot {
constexpr uint64_t kPrimaryOffset = 0x1000;
constexpr uint64_t kSecondaryOffset = 0x81000;                      // with a capacity of 32512
constexpr uint64_t kAreaSize = kSecondaryOffset - kPrimaryOffset;   // the largest a slot may use
constexpr uint32_t kChecksum = 0x00;            // u32 CRC-32C of [0x04, 0x04 + 120 + 16 * capacity)
constexpr uint32_t kChecksummedFrom = 0x04;
constexpr uint32_t kChecksumFixedLength = 120;
constexpr uint32_t kValidity = 0x04;            // u32, must be 1
constexpr uint32_t kVersion = 0x08;             // u64, counts up with every state written
constexpr uint32_t kContainerSize = 0x10;       // u64
constexpr uint32_t kRootFolderPage = 0x1C;      // u32 (bank half at 0x20)
constexpr uint32_t kRootFolderBank = 0x20;      // u32
constexpr uint32_t kBanksInUse = 0x18;          // u32: the banks the writer uses (the bank count)
constexpr uint32_t kStoredWord24 = 0x24;        // u32: the items of the root folder, as the writer counted them
constexpr uint32_t kBlockstorePage = 0x2C;      // u32
constexpr uint32_t kBlockstoreBank = 0x30;      // u32
constexpr uint32_t kStoredWord34 = 0x34;        // u32: the blockstore's records, as the writer counted them
constexpr uint32_t kStoredWord38 = 0x38;        // u32, kept, not interpreted
// The page of the crypto store's root, 0xFFFFFFFF when the backup is not
// encrypted (as in every unencrypted container seen); its bank half at 0x50.
constexpr uint32_t kCryptoStoreRootPage = 0x4C; // u32
constexpr uint32_t kNoCryptoStore = 0xFFFFFFFF;
constexpr uint32_t kBankCapacity = 0x74;        // u32
constexpr uint32_t kBankCount = 0x78;           // u32
constexpr uint32_t kBankTable = 0x7C;           // BankEntry[bank count]
constexpr uint32_t kBankEntrySize = 16;
// Bank entries that fit between the table start and the secondary slot.
constexpr uint32_t kMaxBankEntries = uint32_t((kAreaSize - kBankTable) / kBankEntrySize);
// The most banks a slot may hold: one page's worth when the header's snapshot
// format is 0, else the 32512 of current writers. Capacity and count beyond
// these are damage.
constexpr uint32_t kMaxBankCapacityFormat0 = 0xF8;
constexpr uint32_t kMaxBankCapacity = 0x7F00;
constexpr uint32_t MaxBankCapacity(uint32_t snapshotFormat)
{
    return snapshotFormat == 0 ? kMaxBankCapacityFormat0 : kMaxBankCapacity;
}
// The bytes a slot of `capacity` bank entries takes, in whole pages.
constexpr uint64_t AreaBytes(uint32_t capacity)
{
    const uint64_t bytes = kBankTable + uint64_t(kBankEntrySize) * capacity;
    return (bytes + kPageSize - 1) / kPageSize * kPageSize;
}
static_assert(kPrimaryOffset + AreaBytes(32512) == kSecondaryOffset);
static_assert(kPrimaryOffset + AreaBytes(kMaxBankCapacityFormat0) == kPrimaryOffset + kPageSize);
static_assert(kPrimaryOffset + AreaBytes(2976) == 0xD000);
} // namespace slot

// BankEntry: 16 bytes in the slot's bank table.
namespace bank_entry {
constexpr uint32_t kChecksum = 0;               // u32
constexpr uint32_t kOffset = 4;                 // u64
constexpr uint32_t kSize = 12;                  // u32
} // namespace bank_entry

// PageRef: 8 bytes, u32 page index then u32 bank index.
namespace page_ref {
constexpr uint32_t kSize = 8;
constexpr uint32_t kPage = 0;
constexpr uint32_t kBank = 4;
constexpr uint32_t kEndPage = 0xFFFFFFFF;
} // namespace page_ref

// IndexPage: first u32 0xFFFFFFFF, PageRefs from offset 16.
namespace index_page {
constexpr uint32_t kMarker = 0xFFFFFFFF;
constexpr uint32_t kListStart = 16;
constexpr uint32_t kMaxRefs = (kPageSize - kListStart) / page_ref::kSize;   // 510
} // namespace index_page

// A page of a metadata vector (MetadataVector.h): the next page's PageRef at
// 0, then, by the page's place in the chain, its own PageRef and references.
namespace metadata_vector {
constexpr uint32_t kNext = 0;                   // PageRef, all ones on the last page
constexpr uint32_t kOwn = 8;                    // PageRef: the root, and every third page after it
constexpr uint32_t kRootList = 16;              // the root's references
constexpr uint32_t kGroupList = 32;             // after the own PageRef and the next two pages'
constexpr uint32_t kPlainList = 8;              // the other pages'
} // namespace metadata_vector

// Directory page: consecutive 192-byte directory items from offset 0.
namespace directory {
constexpr uint32_t kItemSize = 192;
constexpr uint32_t kItemsPerPage = 21;
constexpr uint32_t kType = 0;                   // u32
constexpr uint32_t kNameLength = 4;             // u32
constexpr uint32_t kName = 8;                   // 128 bytes
constexpr uint32_t kNameCapacity = 128;
constexpr uint32_t kShownNameLimit = 127;
constexpr uint32_t kChildrenPage = 148;         // u32
constexpr uint32_t kChildrenBank = 152;         // u32; stored files: table page
constexpr uint32_t kTablePage = 152;            // u32
constexpr uint32_t kTableBank = 156;            // u32
constexpr uint32_t kChildCount = 156;           // u32, folders: the items they hold
constexpr uint32_t kSize = 168;                 // u64; stored files only (folders hold other bytes there)
constexpr uint32_t kTypeNone = 0;
constexpr uint32_t kTypeFolder = 1;
// Types that carry a block table: stored files the engine can read.
constexpr uint32_t kTypeStoredFile2 = 2;
constexpr uint32_t kTypeStoredFile = 3;
constexpr uint32_t kTypeStoredFile5 = 5;
} // namespace directory

// BlockDescriptor: 60 bytes, 68 per blockstore page.
namespace block_descriptor {
constexpr uint32_t kSize = 60;
constexpr uint32_t kPerPage = 68;
constexpr uint32_t kKind = 0;                   // u8, 4 = in use
constexpr uint32_t kUsage = 1;                  // u32
constexpr uint32_t kOffset = 5;                 // u64
constexpr uint32_t kAllocatedSize = 13;         // u32
constexpr uint32_t kDedup = 17;                 // u8
constexpr uint32_t kHash = 18;                  // 16 bytes, MD5 of the unpacked data
constexpr uint32_t kCompression = 34;           // u8, 7 = LZ4
constexpr uint32_t kCompressedSize = 36;        // u32
constexpr uint32_t kSourceSize = 40;            // u32
// The key set the block is encrypted with (16 bytes); all zeros for a block
// stored in the clear, as in every unencrypted container seen.
constexpr uint32_t kKeySetId = 44;
constexpr uint32_t kKeySetIdSize = 16;
constexpr uint8_t kKindInUse = 4;
constexpr uint8_t kCompressionLz4 = 7;          // = COMPRESSION_LZ4
} // namespace block_descriptor

// BlockRecord: 76 bytes, the record of the blockstore cache and of allocation lists.
namespace block_record {
constexpr uint32_t kSize = 76;
constexpr uint32_t kOrigin = 2;                 // u16
constexpr uint32_t kUsage = 4;                  // u16
constexpr uint32_t kCompression = 6;            // u16
constexpr uint32_t kDedup = 8;                  // u16
constexpr uint32_t kFound = 10;                 // u16
constexpr uint32_t kKeyed = 12;                 // u16, 1 when the descriptor names a key set
constexpr uint32_t kTableEntryLength = 16;      // u32, allocation lists only: an entry's length other than the block size
constexpr uint32_t kOffset = 24;                // u64
constexpr uint32_t kBlockNumber = 32;           // u64, numbered lists only: the block's number in the file
constexpr uint32_t kBlockstoreIndex = 40;       // u64
constexpr uint32_t kAllocatedSize = 48;         // u32
constexpr uint32_t kCompressedSize = 52;        // u32
constexpr uint32_t kSourceSize = 56;            // u32
constexpr uint32_t kHash = 60;                  // 16 bytes
constexpr uint16_t kOriginBlockstorePage = 5;
constexpr uint16_t kOriginIncrementEntry = 0x100;   // a numbered block of an increment list: unlisted blocks are absent
constexpr uint16_t kOriginSparseNumbered = 0x200;   // a numbered block of a full file's list: unlisted blocks are sparse
} // namespace block_record

// CompressedBlockHeader: 12 bytes in front of every LZ4 block.
namespace compressed_block {
constexpr uint32_t kHeaderSize = 12;
constexpr uint32_t kMagic = 0xF800000F;
constexpr uint32_t kMagicOffset = 0;            // u32
constexpr uint32_t kDataCrc = 4;                // u32 CRC-32C of the unpacked data
constexpr uint32_t kSourceSize = 8;             // u32
} // namespace compressed_block

// Block table descriptor page and FileBlockEntry of a stored file.
namespace file_table {
constexpr uint32_t kDescriptorSize = 24;
constexpr uint32_t kDescriptorsPerPage = 171;
constexpr uint32_t kDescriptorTablePage = 0;    // u32
constexpr uint32_t kDescriptorTableBank = 4;    // u32
constexpr uint32_t kDescriptorBytes = 8;        // u64
constexpr uint32_t kDescriptorEntries = 16;     // u64, 1088 in a full table
constexpr uint64_t kEntriesPerTable = 1088;     // a full table
constexpr uint32_t kEntrySize = 46;
constexpr uint32_t kEntriesPerPage = 89;
constexpr uint32_t kEntryLength = 0;            // u32
constexpr uint32_t kEntryKind = 4;              // u8
constexpr uint32_t kEntryHash = 5;              // 16 bytes
constexpr uint32_t kEntryBlockstoreIndex = 21;  // u64
constexpr uint32_t kEntryByte29 = 29;           // u8
// Entry kinds (byte 4) whose entries name a blockstore block; others hold no data.
constexpr uint8_t kKindData = 0;
constexpr uint8_t kKindDataDeduplicated = 16;
inline bool EntryHasData(uint8_t kind) { return kind == kKindData || kind == kKindDataDeduplicated; }
} // namespace file_table

// The table of an incremental disk: pages of 53-byte entries, sorted by the
// block's number within the disk; blocks not listed are not in the increment.
namespace increment_table {
constexpr uint32_t kEntrySize = 53;
constexpr uint32_t kEntriesPerPage = kPageSize / kEntrySize;   // 77
constexpr uint32_t kLength = 0;                 // u32, 0 ends the page
constexpr uint32_t kType = 4;                   // u8
constexpr uint32_t kHash = 5;                   // 16 bytes
constexpr uint32_t kBlockstoreIndex = 21;       // u64
constexpr uint32_t kBlockNumber = 29;           // u64
} // namespace increment_table

// Blockstore cache name identifier for the storage blockstore.
constexpr uint32_t kStorageBlockstoreVariant = 0;

} // namespace orvane::format

namespace orvane {

// Compression kinds of a blockstore entry (descriptor byte 34, record u16 at 6).
enum BlockCompression : uint16_t {
    COMPRESSION_RLE = 2,         // run-length coded: not decoded
    COMPRESSION_ZLIB = 3,        // 3 and 4: zlib streams of older writers
    COMPRESSION_LZ4 = 7,
    COMPRESSION_NONE = 0xFF,     // the stored bytes are the data, without header
};

// A block without data: the blockstore index of a table entry that names no
// block, and the offset of an allocation record that found none.
constexpr uint64_t kNoData = ~uint64_t(0);

} // namespace orvane
