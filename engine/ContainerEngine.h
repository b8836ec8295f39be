#pragma once
// The in-memory model of the open container and every read the program makes
// of it: header and slots, bank table, pages, folders, blockstore and blocks.
// Fields that windows read while a worker writes them are atomic (counters)
// or guarded; the state of a long operation is its own (Task.h).

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "BankRecord.h"
#include "BlockRecordList.h"
#include "ChecksumKind.h"
#include "ContainerFile.h"
#include "ContainerFormat.h"
#include "DataMap.h"
#include "Decompressor.h"
#include "EngineTrace.h"
#include "FileHandle.h"
#include "MetadataLayout.h"
#include "PageRef.h"
#include "PageWalk.h"
#include "ReadResult.h"
#include "SectorClassifier.h"
#include "SlotPair.h"
#include "TaskContext.h"
#include "veeam_dir_item_record.h"

namespace orvane {

class BankEntryView;
class CacheFileWriter;
class RangeChecksums;

// Result codes of the engine's operations.
enum EngineResult : int {
    RESULT_OK = 0,
    // The two share -1 as callers have always known it; why a read failed
    // travels in a ReadResult or an error text beside the code.
    RESULT_CANNOT_OPEN = -1,
    RESULT_OUT_OF_RANGE = -1,
    RESULT_HEADER_REJECTED = -2,
    RESULT_BAD_SNAPSHOT = -3,
    RESULT_CHECKSUM_MISMATCH = -11,
    RESULT_INCONSISTENT_FILE = -12,
    RESULT_NO_TABLES = -13,
    RESULT_RECORDS_AVAILABLE = 3,
};

struct ScanCounters {
    std::atomic<uint64_t> offset{0};
    std::atomic<uint64_t> metadataSectors{0};
    std::atomic<uint64_t> compressedBlocks{0};
};

// What a block read found beyond its result code, for callers that report it.
struct BlockReadDetail {
    bool hadMagic = false;
    int decodedBytes = 0;        // negative when the data does not decode
    bool plain = false;          // stored without compression
    bool unsupported = false;    // a compression kind whose data this reader cannot decode
    Decompressor::Stream stream = Decompressor::Stream::None;   // a zlib or Zstandard block: which
    uint32_t headerCrc = 0;      // CRC-32C of the unpacked data, from the block header
    uint32_t headerSourceSize = 0;   // the unpacked size the block header gives
    size_t outputLength = 0;     // what the caller asked for: a stream longer than that is cut there
};

class ContainerEngine {
public:
    static constexpr size_t kFolderCapacity = 4096;

    ContainerEngine();

    // --- File access and work folder
    void SetWorkFolder(const std::string& path);
    const std::string& WorkFolder() const { return workFolder_; }
    void Attach(const ContainerFile* file);
    void Close();
    int64_t ReadRaw(uint64_t offset, uint32_t length, void* buffer);
    std::string CachePath(uint32_t low, uint32_t high) const;

    // --- Header and slots
    int ReadHeader();
    int CheckPrimarySlot();
    int ParseSlots(TaskContext& task);
    std::string SlotsFilePath() const;
    // The bank table a rebuild derived from a scan instead of from the slots:
    // the records become the table and their number the bank count (room is
    // kept for twice as many, as ParseSlots keeps it).
    void InstallBankTable(std::vector<BankRecord> table);
    // Where a rebuild looks for the metadata when the slots cannot say: the
    // root folder page (in bank 0) and the start of the blockstore chain.
    void SetMetadataRoots(uint32_t rootFolderPage, PageRef blockstoreRef);

    // --- Banks and pages
    // 0 (no page) when the bank does not exist or has offset 0 (a rebuild's filler).
    uint64_t PageOffset(uint32_t page, uint32_t bank) const;
    // One 4096-byte page: Absent when the bank does not exist, Unreadable on a short read.
    ReadResult ReadPage(uint32_t page, uint32_t bank, uint8_t* buffer) const;
    // ReadPage for walks, which go on past a page they cannot read: the trace
    // names the walk, the page and why.
    ReadResult ReadWalkedPage(PageRef ref, uint8_t* buffer, const char* walk) const;
    uint32_t ReadPairList(const uint8_t* page, uint32_t start, std::vector<PageRef>& out) const;

    // --- Folders. ReadFolder returns the number of records written to `out`
    // (at most `capacity`); `totalFound` receives how many the folder holds,
    // `outcome` the first page the listing had to skip and why.
    uint32_t ReadFolder(uint32_t page, uint32_t bank, std::vector<veeam_dir_item_record>& out,
                        size_t capacity = kFolderCapacity, uint64_t* totalFound = nullptr,
                        ReadResult* outcome = nullptr);
    std::vector<PageRef> CollectFolderPages(uint32_t page, uint32_t bank, ReadResult* outcome = nullptr);

    // --- Blockstore
    int ParseBlockstore(TaskContext& task);
    // Loads a blockstore cache into `list`; 0, or a negative errno when it
    // cannot be opened. The blockstore count stays what the parse found.
    int LoadBlockstoreCache(uint32_t variant, BlockRecordList* list, TaskContext& task = TaskContext::Silent());
    std::string BlockstoreCachePath(uint32_t variant) const;
    // Hands every record of a blockstore cache to `visit`, a chunk at a time:
    // memory stays flat however many records there are. 0, or a negative errno
    // when the cache cannot be opened.
    int ForEachBlockstoreRecord(uint32_t variant, const std::function<void(const BlockRecord&)>& visit) const;
    // The records a blockstore cache holds (0 when it is missing or unreadable).
    uint64_t CountBlockstoreCache(uint32_t variant) const { return countBlockstoreCache(variant); }
    // The blockstore the stored files' compile resolves against: variant 0
    // (the container's own), or 1 after a rebuild made one from the banks' pages.
    uint32_t BlockstoreVariant() const { return blockstoreVariant_; }
    void SetBlockstoreVariant(uint32_t variant) { blockstoreVariant_ = variant; }
    // Set by a rebuild that wrote or loaded a blockstore of its own.
    void SetBlockstoreCount(uint64_t count) { blockstoreCount_ = count; }
    const std::vector<PageRef>& BlockstorePages() const { return blockstorePages_; }
    // The layouts' walks: the vector of descriptor pages from `start` (format
    // 12 and later), and one descriptor page found by a walk of either layout.
    void WalkIndexedBlockstore(PageRef start);
    void AddBlockstoreLeaf(PageRef ref);
    // True when the last conversion could not write its cache: the count still
    // stands, and the records are kept in memory and served by LoadBlockstoreCache.
    bool BlockstoreCacheFailed() const { return blockstoreCacheFailed_; }
    // True when the walk ended because its leaves outnumbered the container's pages.
    bool BlockstoreWalkCapped() const { return blockstoreWalkCapped_; }

    // --- Stored files: the allocation compile (0 or -13) and its cache.
    // `blockLimit`: the blocks the file spans by its size (tables that list more are damaged).
    int CompileFileAllocation(uint32_t page, uint32_t bank, BlockRecordList* list, TaskContext& task,
                              uint64_t blockLimit = ~uint64_t(0));
    void LoadFileAllocationCache(uint32_t page, uint32_t bank, BlockRecordList& list,
                                 TaskContext& task = TaskContext::Silent());

    // --- Blocks. `out` is resized to one working block (ReadBlock) or to the
    // output length, at most one working block (ReadBlockAs).
    int ReadBlock(uint64_t offset, uint32_t compressedSize, uint32_t readLength, std::vector<uint8_t>& out,
                  BlockReadDetail* detail = nullptr, uint16_t compression = COMPRESSION_LZ4);
    int ReadBlockAs(uint64_t offset, uint32_t compressedSize, uint32_t outputLength, uint32_t readLength,
                    std::vector<uint8_t>& out, BlockReadDetail* detail = nullptr,
                    uint16_t compression = COMPRESSION_LZ4);
    // The same into the caller's memory: `length` bytes (at most one working block).
    int ReadBlockInto(uint64_t offset, uint32_t compressedSize, uint32_t readLength, uint8_t* out, size_t length,
                      BlockReadDetail* detail = nullptr, uint16_t compression = COMPRESSION_LZ4);
    // The bytes a stored block of `blockSize` may take at most, whichever coding made it.

    // --- Model
    uint32_t FormatVersion() const { return formatVersion_; }
    // How this container's metadata vectors lie (from its format version).
    const MetadataLayout& Layout() const { return *layout_; }
    // A rebuild, which has no header to go by, tries the layouts in turn.
    void SetLayoutOfFormat(uint32_t formatVersion) { layout_ = MetadataLayout::ForFormat(formatVersion); }
    uint32_t SnapshotFormat() const { return snapshotFormat_; }
    // The block size field as read, plausible or not.
    uint32_t HeaderBlockSize() const { return headerBlockSize_; }
    // A power of two in the range writers use; otherwise the working block
    // size comes from the blocks themselves.
    bool PlausibleHeaderBlockSize() const { return format::header::PlausibleBlockSize(headerBlockSize_); }
    // For a header whose block size is implausible: the largest block the
    // blockstore holds is the block size when it is a plausible one, else 1 MiB.
    void TakeBlockSizeFromBlocks(uint32_t largestSourceSize);
    bool BlockSizeFromBlocks() const { return blockSizeFromBlocks_; }
    uint32_t ClusterAlign() const { return clusterAlign_; }
    uint32_t BlockSize() const { return blockSize_; }
    void SetBlockSize(uint32_t size) { blockSize_ = size; }
    // Both metadata slots: where they lie, their versions, and which is current.
    const SlotPair& Slots() const { return slots_; }
    // What the header says the slots must be: their largest capacity and checksum kind.
    SlotRules SlotRulesOfHeader() const { return slotRules(); }
    uint32_t SlotChecksum() const { return slotChecksum_; }
    int SlotChecksumResult() const { return slotChecksumResult_; }
    uint64_t SlotContainerSize() const { return slotContainerSize_; }
    uint32_t RootFolderPage() const { return rootFolderPage_; }
    // The bank half of the root folder's PageRef; a value that names no bank
    // (older writers left other bytes there) means bank 0.
    uint32_t RootFolderBank() const { return rootFolderBank_ < bankCount_ ? rootFolderBank_.load() : 0; }
    PageRef BlockstoreRef() const { return blockstoreRef_; }
    // The items the slot says the root folder holds (0 from writers that leave it unset).
    uint32_t RootItemCount() const { return storedWord24_; }
    // The blockstore records the slot says there are (0 from writers that leave it unset).
    uint32_t BlockstoreSlotCount() const { return storedWord34_; }
    uint32_t BankCapacity() const { return bankCapacity_; }
    // Encryption: the slot names a crypto store, or blockstore records name a
    // key set. A backup whose slot names a crypto store keeps its metadata
    // banks encrypted too; only the header, the slots and the bank table are clear.
    bool SlotNamesCryptoStore() const { return cryptoStoreRootPage_ != format::slot::kNoCryptoStore; }
    uint32_t CryptoStoreRootPage() const { return cryptoStoreRootPage_; }
    void SetKeyedRecords(uint64_t count) { keyedRecords_ = count; }
    uint64_t KeyedRecords() const { return keyedRecords_; }
    bool Encrypted() const { return SlotNamesCryptoStore() || keyedRecords_ > 0; }
    bool MetadataEncrypted() const { return SlotNamesCryptoStore(); }
    uint32_t BankCount() const { return bankCount_; }
    const std::vector<BankRecord>& BankTable() const { return bankTable_; }
    uint64_t BlockstoreCount() const { return blockstoreCount_; }
    uint64_t BlockstorePageCount() const { return blockstorePageCount_; }
    // Frees the bank table and sets the bank and blockstore counts to 0: the
    // whole-file scan starts from nothing the slots said.
    void ForgetBanks();

    DataMap& Map() { return dataMap_; }
    const DataMap& Map() const { return dataMap_; }
    ScanCounters& Scan() { return scanCounters_; }
    EngineTrace& Trace() { return trace_; }
    const SectorClassifier& Classifier() const { return classifier_; }
    const ContainerFile* Container() const { return container_; }

private:
    uint64_t containerSize() const { return container_ ? container_->GetSize() : 0; }
    void fillBankSide(uint64_t slotOffset, uint32_t count, bool primary, RangeChecksums& checksums);
    SlotRules slotRules() const;
    uint32_t countVerifiedBanks(const SlotInfo& slotInfo, RangeChecksums& checksums) const;
    // `checked` (when given): false when the range passed the read budget.
    bool bankVerifies(const BankEntryView& entry, RangeChecksums& checksums, ChecksumKind& kind,
                      bool* checked = nullptr) const;
    bool writeSlotsFile() const;

    void collectFolderPages(PageRef ref, std::vector<PageRef>& pages, VisitedPages& seen, int depth, ReadResult& outcome);
    void addFolderPage(PageRef ref, std::vector<PageRef>& pages);
    void walkBlockstorePages(PageRef start);
    void walkBlockstoreLeaves(const std::vector<PageRef>& refs, bool stopAtNull);
    bool leafBoundReached();
    void convertBlockstorePages(TaskContext& task);
    void convertBlockstorePage(const uint8_t* page, CacheFileWriter& cache);
    void noteBlockstoreCacheFailure();
    void holdBlockstoreInMemory();
    void releaseHeldBlockstore();
    std::shared_ptr<const BlockRecordList> heldBlockstore() const;
    template <typename Sink>
    void forEachBlockstoreRecord(const uint8_t* page, Sink&& sink) const;
    uint64_t countBlockstoreCache(uint32_t variant) const;
    uint64_t readCachedRecords(const FileHandle& file, uint64_t records, BlockRecordList& list, TaskContext& task);
    size_t readStored(uint64_t offset, uint8_t* into, size_t length) const;
    static void readBlockHeader(const uint8_t* stored, size_t storedLength, BlockReadDetail& result);
    size_t decodeOtherBlock(const uint8_t* stored, size_t storedLength, uint8_t* out, size_t length,
                            uint16_t compression, BlockReadDetail& result) const;
    size_t decodeLz4Block(const uint8_t* stored, size_t storedLength, uint8_t* out, size_t length,
                          BlockReadDetail& detail);

    mutable EngineTrace trace_;
    std::unique_ptr<MetadataLayout> layout_ = MetadataLayout::ForFormat(0);
    Decompressor decompressor_;
    SectorClassifier classifier_;
    std::string workFolder_;
    const ContainerFile* container_ = nullptr;
    DataMap dataMap_;
    ScanCounters scanCounters_;

    std::atomic<uint32_t> formatVersion_{0};
    std::atomic<uint32_t> snapshotFormat_{0};
    std::atomic<uint32_t> headerBlockSize_{0};
    std::atomic<uint32_t> clusterAlign_{0};
    std::atomic<uint32_t> blockSize_{0};
    std::atomic<bool> blockSizeFromBlocks_{false};

    SlotPair slots_;
    std::atomic<uint32_t> slotChecksum_{0};
    std::atomic<int> slotChecksumResult_{0};
    std::atomic<uint64_t> slotContainerSize_{0};
    std::atomic<uint32_t> rootFolderPage_{0};
    std::atomic<uint32_t> rootFolderBank_{0};
    uint32_t storedWord24_ = 0, storedWord34_ = 0, storedWord38_ = 0;
    PageRef blockstoreRef_;
    std::atomic<uint32_t> bankCapacity_{0};
    std::atomic<uint32_t> cryptoStoreRootPage_{format::slot::kNoCryptoStore};
    std::atomic<uint64_t> keyedRecords_{0};
    std::atomic<uint32_t> bankCount_{0};
    std::vector<BankRecord> bankTable_;

    std::vector<PageRef> blockstorePages_;
    std::atomic<uint64_t> blockstorePageCount_{0};
    uint64_t descriptorPlaces_ = 0;
    std::atomic<uint64_t> blockstoreCount_{0};
    std::atomic<uint32_t> blockstoreVariant_{0};
    std::atomic<bool> blockstoreCacheFailed_{false};
    std::atomic<bool> blockstoreWalkCapped_{false};
    mutable std::mutex heldMutex_;
    std::shared_ptr<const BlockRecordList> heldBlockstore_;   // only when no cache could be written
};

} // namespace orvane
