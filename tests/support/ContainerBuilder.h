#pragma once
// Writes backup containers in the on-disk format, for tests, benchmarks and the
// demo: header, both metadata slots with correct CRC-32C, banks (each written
// twice, once for each slot) with their header pages, directory pages, index
// pages, chained blockstore pages, file block tables (descriptor pages with
// 24-byte descriptors, 46-byte entries) and LZ4 blocks behind the 12-byte
// header. After writing, a test may damage what it wrote.
//
// Layout of a written container:
//   0x000000  header page
//   0x001000  primary slot (slot area of 512 KiB)
//   0x081000  secondary slot (slot area of 512 KiB)
//   0x101000  banks, primary copies then secondary copies, each bank a header
//             page followed by its pages
//   then      data blocks, in blockstore order
//
// Within the banks (details in ContainerWriter.h): page 0 of bank 0 is an
// empty index page, so that a zero PageRef lists nothing; every folder's
// PageRef addresses an index page; a bank header marks at least its first 12
// pages used, since a bank header is recognised only by zeros in bytes 4-15.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "PageRef.h"

namespace orvane::testing {

struct BuilderOptions {
    uint32_t formatVersion = 9;
    uint32_t snapshotFormat = 1;
    uint32_t headerBlockSize = 0x100000;   // the header's block size field
    uint8_t clusterAlign = 3;
    uint32_t blockSize = 0x100000;         // size of a stored file's blocks
    uint32_t bankCapacity = 32512;         // the slot's checksum covers 120 + 16 x capacity bytes
    uint32_t pagesPerBank = 1024;          // pages after the bank's header page
    // Every table descriptor says 1088 entries, also for a file's last, shorter
    // table. Readers that recognise a descriptor page by 1088 in its first
    // descriptor need this to read files of fewer than 1088 blocks.
    bool fullTableEntryCounts = false;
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
    // of the block size, each stored LZ4-compressed behind the 12-byte header and
    // listed in the blockstore; identical blocks share one blockstore record.
    void addFile(const std::string& path, uint32_t type, const std::vector<uint8_t>& data);
    // A raw disk image file wrapped as a stored file of type 5, read block by block.
    void addImageFile(const std::string& path, const std::string& imagePath);
    // A local file stored with the given type, read block by block.
    void addLocalFile(const std::string& path, uint32_t type, const std::string& localPath);
    // Blockstore records that no file uses, `count` of them, whose data is one
    // small shared block (for large blockstores without large containers).
    void addUnusedBlockstoreRecords(uint64_t count);

    // ---- Low-level placement for edge cases. Pages are allocated in banks as
    // the content is laid out; these reserve and fill pages of their own and
    // override the slot's references. allocatePage adds banks up to `bank`;
    // setPage takes only pages reserved with allocatePage (and page 0 of bank 0).
    orvane::PageRef allocatePage(uint32_t bank = 0);
    void setPage(orvane::PageRef ref, const std::vector<uint8_t>& bytes);   // up to 4096 bytes, rest zero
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
