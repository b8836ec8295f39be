#pragma once
// Writes backup containers in the on-disk format, for tests, benchmarks and the
// demo: header, both metadata slots with correct checksums (CRC-32C, or the
// CRC-32 of snapshot format 5 and older and of format 0x10008), banks (each written
// twice, once for each slot) with their header pages, the metadata vectors
// (folders' items, stored files' block tables, the blockstore's descriptors)
// in the layout of the format version, and LZ4 blocks behind the 12-byte
// header, or blocks stored plain. After writing, a test may damage what it
// wrote.
//
// The format version chooses the metadata layout (MetadataLayoutWriter.h):
// from 12 on (13 by default) vectors are listed in index pages, entries from
// byte 0, and incremental disks are written with tables of 53-byte numbered
// entries; before 12 every vector is a chain of pages whose entries start at
// byte 8, sparse tables are written as entries of kind 1 without data, and
// incremental disks cannot be written. BuilderOptions::forFormat gives the
// options the product writes a format with.
//
// By default the layout is the one the backup product writes today: each
// table descriptor counts its own entries, a file's last block is stored with
// its true length (its entry and its blockstore record say that length), and
// a bank header marks the pages its bank does not use as free.
// fullTableEntryCounts gives the older layout: 1088 in every descriptor and a
// last block padded with zeros to the block size.
//
// Layout of a written container:
//   0x000000  header page
//   0x001000  primary slot (slot area of 512 KiB)
//   then      secondary slot, right after the primary's bank table in whole
//             pages (0x081000 for a bank capacity of 32512)
//   0x101000  banks, primary copies then secondary copies, each bank a header
//             page followed by its pages
//   then      data blocks, in blockstore order
//
// Within the banks: page 0 of bank 0 is an empty index page, so that a zero
// PageRef lists nothing; a bank header holds the number of pages its map
// covers (the bank has that many plus two), a flags word, then one byte per
// page, 0 used and 1 free.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "BlockSpool.h"
#include "ChecksumKind.h"
#include "PageRef.h"

namespace orvane::testing {

struct BuilderOptions {
    // The options the product writes format `formatVersion` with: a bank
    // capacity of 2976 before format 12, 32512 from 12 on.
    static BuilderOptions forFormat(uint32_t formatVersion);

    uint32_t formatVersion = 13;           // 12 and later list metadata pages in index pages
    uint32_t snapshotFormat = 9;
    uint32_t headerBlockSize = 0x100000;   // the header's block size field
    uint8_t clusterAlign = 3;
    uint32_t blockSize = 0x100000;         // size of a stored file's blocks
    uint32_t bankCapacity = 32512;         // the slot's checksum covers 120 + 16 x capacity bytes
    // The slots' versions; writers count them up with every state, the newer sound slot is current.
    uint64_t slotVersions[2] = {1, 1};
    uint32_t pagesPerBank = 1024;          // pages after the bank's header page
    // The older layout: every table descriptor says 1088 entries, also for a
    // file's last, shorter table, and a file's last block is padded with zeros
    // to the block size. Readers that recognise a descriptor page only by 1088
    // in its first descriptor need this to read files of fewer than 1088 blocks.
    bool fullTableEntryCounts = false;
    // Bank headers mark the pages their bank does not use as free (1); off,
    // every mapped page is marked used (0).
    bool markFreePages = true;
    uint16_t bankHeaderFlags = 0;          // the bank header's u16 at 2 (0, 1 or 2)
    // The checksum of slots and banks; unset, the one the header's formats call for.
    std::optional<ChecksumKind> checksumKind;
    // An encrypted backup as the product marks one: bank headers with flags 2,
    // a crypto store root in the slots and a key set id in every block
    // descriptor. Pages and blocks are still written in the clear.
    bool encrypted = false;
    // The bank of the root folder's index page; the slot names it at 0x20.
    uint32_t rootFolderBank = 0;
    // Non-zero: every file block entry names blockstore record (record + shift)
    // modulo the blockstore count instead of the record that holds its data, so
    // that (with distinct blocks) no entry's position matches its hash and a
    // reader must find each block by its hash. BuiltFile::blockstoreIndices
    // still lists the records that hold the data.
    uint64_t shiftEntryIndices = 0;
};

// What a written container holds, for assertions.
struct BuiltFile {
    std::string path;                      // slash-separated path in the backup
    uint32_t type = 0;
    uint64_t size = 0;
    orvane::PageRef tableRef;              // block table PageRef of the directory item
    std::vector<uint64_t> blockstoreIndices;   // per file block: the record holding its data
    // An incremental disk: blockstoreIndices lists only the blocks it holds,
    // blockNumbers the number of each within the disk (ascending).
    bool increment = false;
    std::vector<uint64_t> blockNumbers;
    // Container offset (primary bank copy) of each listed block's table entry,
    // for tests that alter an entry after writing. Before format 12 every
    // block has an entry, a block of a sparse table too.
    std::vector<uint64_t> entryOffsets;
};

// How a stored file's blocks are stored.
struct FileOptions {
    FileOptions(bool storedPlain = false) : plain(storedPlain) {}

    bool plain = false;                    // as they are, without header (blockstore compression 0xFF)
    BlockCoding coding;                    // otherwise: LZ4 unless another coding is given

    BlockCoding stored() const { return plain ? BlockCoding{BlockCoding::Plain} : coding; }
};

struct BuiltBank {
    uint64_t primaryOffset = 0;
    uint64_t secondaryOffset = 0;
    uint32_t size = 0;                     // bytes, header page included
};

struct BuiltContainer {
    uint64_t size = 0;
    std::vector<BuiltBank> banks;
    orvane::PageRef rootRef;
    orvane::PageRef blockstoreRef;
    uint64_t blockstoreCount = 0;
    // Container offset of each blockstore record's data, listed only for
    // blockstores of at most kMaxListedBlockOffsets records (empty beyond, so a
    // benchmark's million records cost no memory here).
    std::vector<uint64_t> blockOffsets;
    static constexpr uint64_t kMaxListedBlockOffsets = 65536;
    uint64_t unusedBlockOffset = 0;        // the data of the unused records, 0 without any
    std::map<std::string, BuiltFile> files;
};

class ContainerBuilder {
public:
    explicit ContainerBuilder(BuilderOptions options = {});
    ~ContainerBuilder();
    ContainerBuilder(const ContainerBuilder&) = delete;
    ContainerBuilder& operator=(const ContainerBuilder&) = delete;

    const BuilderOptions& options() const;

    // ---- Content of the backup's tree. Parent folders are created as needed.
    void addFolder(const std::string& path);
    // A stored file of the given type (2, 3 or 5): its bytes are cut into blocks
    // of the block size, each stored LZ4-compressed behind the 12-byte header
    // (or plain) and listed in the blockstore; identical blocks stored alike
    // share one blockstore record. The last block keeps its true length unless
    // fullTableEntryCounts asks for the older, padded layout.
    void addFile(const std::string& path, uint32_t type, const std::vector<uint8_t>& data,
                 const FileOptions& file = {});
    // A raw disk image file wrapped as a stored file of type 5, read block by block.
    void addImageFile(const std::string& path, const std::string& imagePath, const FileOptions& file = {});
    // A local file stored with the given type, read block by block.
    void addLocalFile(const std::string& path, uint32_t type, const std::string& localPath,
                      const FileOptions& file = {});
    // An incremental disk (type 5) of `diskSize` bytes that holds only `blocks`,
    // keyed by block number: its table lists them, numbered, in pages of 77
    // 53-byte entries under its root index page. A block's bytes are at most a
    // block (the disk's last block: what remains of the disk) and are padded
    // with zeros to that; the disk's last block is padded to the block size
    // only in the older layout.
    void addIncrementDisk(const std::string& path, uint64_t diskSize,
                          const std::map<uint64_t, std::vector<uint8_t>>& blocks, const FileOptions& file = {});
    // A full file of `size` bytes whose tables that hold none of `blocks` (keyed
    // by block number, each at most a block) are written as sparse tables: a
    // descriptor whose table reference is the 64-bit -1, no entries and no data. The other
    // tables list every block, the given ones and zero blocks between them.
    // BuiltFile::blockstoreIndices says ~0 for a sparse table's block.
    void addSparseFile(const std::string& path, uint32_t type, uint64_t size,
                       const std::map<uint64_t, std::vector<uint8_t>>& blocks, const FileOptions& file = {});
    // A raw disk image stored as a type 5 file, as addSparseFile stores it: its
    // tables whose blocks are all zeros are sparse tables.
    void addLocalSparseImage(const std::string& path, const std::string& imagePath, const FileOptions& file = {});
    // Any stored file of `type` written as an increment writes a disk: only
    // the changed `blocks`, numbered.
    void addIncrementFile(const std::string& path, uint32_t type, uint64_t size,
                          const std::map<uint64_t, std::vector<uint8_t>>& blocks, const FileOptions& file = {});
    // A raw disk image stored as an incremental disk holding the image's
    // blocks that are not all zeros, read block by block.
    void addLocalIncrementDisk(const std::string& path, const std::string& imagePath, const FileOptions& file = {});
    // Blockstore records that no file uses, `count` of them, whose data is one
    // small shared block (for large blockstores without large containers).
    void addUnusedBlockstoreRecords(uint64_t count);
    // Freed blockstore entries, `count` of them: usage 0, all-zero hash,
    // compression 0, their offset naming a small block of leftover data. No
    // file uses them. Returns the first one's blockstore index.
    uint64_t addFreedBlockstoreRecords(uint64_t count);

    // ---- Low-level placement for edge cases. Pages are allocated in banks as
    // the content is laid out; these reserve and fill pages of their own and
    // override the slot's references. allocatePage adds banks up to `bank`;
    // setPage takes only pages reserved with allocatePage (and page 0 of bank 0).
    orvane::PageRef allocatePage(uint32_t bank = 0);
    void setPage(orvane::PageRef ref, const std::vector<uint8_t>& bytes);   // up to 4096 bytes, rest zero
    // The slot's root folder PageRef, page at 0x1C and bank at 0x20.
    void setRootFolderRef(orvane::PageRef ref);
    void setBlockstoreRef(orvane::PageRef ref);
    // Slot fields written as given instead of computed.
    void setBankCount(uint32_t count);
    void setSlotValidity(uint32_t validity);

    // Lays everything out and writes the container; returns what it wrote. The
    // builder is left as it was, so it may write the same content again.
    BuiltContainer write(const std::string& path);

    // ---- Damage to a written container.
    static void overwrite(const std::string& path, uint64_t offset, const std::vector<uint8_t>& bytes);
    static void fill(const std::string& path, uint64_t offset, uint64_t length, uint8_t value);
    static void fillRandom(const std::string& path, uint64_t offset, uint64_t length, uint32_t seed);
    static void truncate(const std::string& path, uint64_t size);
    // The slot's stored checksum replaced by a wrong one (the rest intact).
    static void breakSlotChecksum(const std::string& path, bool primary);
    // Writes `value` at `field` of the slot at `slotOffset` and seals the slot
    // again with a checksum of `kind` over its (possibly new) capacity, so the
    // field alone makes the difference.
    static void patchSlot(const std::string& path, uint64_t slotOffset, uint32_t field, uint32_t value,
                          ChecksumKind kind = ChecksumKind::Crc32c);
    // Where the second slot lies: right after the first, which takes its bank capacity in whole pages.
    static uint64_t secondSlotOffset(uint32_t bankCapacity);
    // One byte of a bank flipped on the primary or secondary copy: its last
    // byte, in the page after the mapped ones, so no page that is read changes.
    static void breakBank(const std::string& path, const BuiltContainer& built, uint32_t bank, bool primary);
    // Container offset of a page, for tests that damage or inspect one.
    static uint64_t pageOffset(const BuiltContainer& built, orvane::PageRef ref);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace orvane::testing
