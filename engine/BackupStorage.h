#pragma once
// The one storage facade: every window and worker reaches the open container
// through it. It owns the container file and the parts that read it, wires
// them and forwards to them: the page store (file, bank table, pages), the
// container model (header, slots), the blockstore, the block reader and the
// folder reader. It also keeps the work folder name. It holds no state of a
// long operation: each runs as a Task of its own (Task.h).

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AllocationOutcome.h"
#include "BlockReader.h"
#include "Blockstore.h"
#include "ContainerFile.h"
#include "ContainerModel.h"
#include "DamagedBlocks.h"
#include "FileAllocationCompiler.h"
#include "FolderReader.h"
#include "PageStore.h"
#include "ParseOutcome.h"
#include "ReadResult.h"
#include "ScanCounters.h"

namespace orvane {

class BackupStorage {
public:
    static constexpr size_t kFolderCapacity = FolderReader::kCapacity;

    BackupStorage();

    // The folder in which work folders are made (empty: the current directory).
    void SetWorkRoot(const std::string& root) { workRoot_ = root; }
    const std::string& WorkRoot() const { return workRoot_; }

    // Unreadable when the file cannot be opened: `what` says why ("No such file or directory").
    ReadResult Open(const std::string& path);
    // The header, the slots, the bank table and the blockstore: BadSnapshot
    // when the current slot cannot be used, else Parsed (a rejected header
    // shows in HeaderAccepted).
    ParseOutcome Parse(TaskContext& task);
    void Close();
    int IsOpen() const { return opened_; }
    // False when the work folder could not be made: caches are then not kept.
    bool WorkFolderUsable() const { return workFolderUsable_; }

    uint64_t GetContainerSize() const { return containerSize_; }
    const std::string& GetContainerPath() const { return containerPath_; }
    uint32_t GetBankCount() const { return pages_.BankCount(); }
    uint64_t GetBlockstoreCount() const { return blockstore_.Count(); }
    uint32_t GetBlockSize() const { return model_.BlockSize(); }
    // The working block size, for a caller that knows better than the header (a test's blocks).
    void SetBlockSize(uint32_t size) { model_.SetBlockSize(size); }
    uint32_t GetHeaderBlockSize() const { return model_.HeaderBlockSize(); }
    bool PlausibleHeaderBlockSize() const { return model_.PlausibleHeaderBlockSize(); }
    bool BlockSizeFromBlocks() const { return model_.BlockSizeFromBlocks(); }
    uint32_t GetFormatVersion() const { return model_.FormatVersion(); }
    uint32_t GetSnapshotFormat() const { return model_.SnapshotFormat(); }
    uint32_t GetClusterAlign() const { return model_.ClusterAlign(); }
    uint64_t GetRootPage() const { return model_.RootFolderPage(); }
    uint32_t GetRootBank() const { return model_.RootFolderBank(); }
    uint32_t GetRootItemCount() const { return model_.RootItemCount(); }
    PageRef GetBlockstoreRef() const { return model_.BlockstoreRef(); }
    uint32_t GetBlockstoreSlotCount() const { return model_.BlockstoreSlotCount(); }
    const SlotPair& GetSlots() const { return model_.Slots(); }
    uint32_t GetSlotChecksum() const { return model_.SlotChecksum(); }
    ChecksumMatch GetSlotChecksumResult() const { return model_.SlotChecksumResult(); }
    uint64_t GetSlotContainerSize() const { return model_.SlotContainerSize(); }
    uint32_t GetBankCapacity() const { return model_.BankCapacity(); }
    const std::vector<BankRecord>& GetBankTable() const { return pages_.BankTable(); }
    std::string GetSlotsFilePath() const { return pages_.SlotsFilePath(); }
    uint32_t GetCryptoStoreRootPage() const { return model_.CryptoStoreRootPage(); }
    bool Encrypted() const { return model_.Encrypted(); }
    bool MetadataEncrypted() const { return model_.MetadataEncrypted(); }
    uint64_t GetKeyedRecords() const { return model_.KeyedRecords(); }

    // The blockstore: its cache files, and what the last walk met.
    std::string GetBlockstoreCachePath(uint32_t variant) const { return blockstore_.CachePath(variant); }
    uint32_t GetBlockstoreVariant() const { return blockstore_.Variant(); }
    uint64_t GetBlockstorePageCount() const { return blockstore_.PageCount(); }
    const std::vector<PageRef>& GetBlockstorePages() const { return blockstore_.Pages(); }
    bool BlockstoreCacheFailed() const { return blockstore_.CacheFailed(); }
    // Hands every record of a blockstore cache to `visit`, a chunk at a time
    // (memory stays flat); Unreadable (its path and why) when the cache cannot be opened.
    ReadResult ForEachBlockstoreRecord(uint32_t variant, const std::function<void(const BlockRecord&)>& visit) const
    {
        return blockstore_.ForEachRecord(variant, visit);
    }
    bool BlockstoreWalkCapped() const { return blockstore_.WalkCapped(); }

    // The records written to `out`; see FolderReader.
    uint32_t ReadFolder(uint32_t page, uint32_t bank, std::vector<DirItemRecord>& out,
                        size_t capacity = kFolderCapacity, uint64_t* totalFound = nullptr,
                        ReadResult* outcome = nullptr)
    {
        return folders_.ReadFolder(page, bank, out, capacity, totalFound, outcome);
    }
    ReadResult ReadBlock(uint64_t offset, uint32_t compressedSize, uint32_t readLength, std::vector<uint8_t>& out,
                         BlockReadDetail* detail = nullptr, uint16_t compression = COMPRESSION_LZ4)
    {
        return blocks_.ReadBlock(offset, compressedSize, readLength, out, detail, compression);
    }
    ReadResult ReadBlockAs(uint64_t offset, uint32_t compressedSize, uint32_t outputLength, uint32_t readLength,
                           std::vector<uint8_t>& out, BlockReadDetail* detail = nullptr,
                           uint16_t compression = COMPRESSION_LZ4)
    {
        return blocks_.ReadBlockAs(offset, compressedSize, outputLength, readLength, out, detail, compression);
    }
    ReadResult ReadBlockInto(uint64_t offset, uint32_t compressedSize, uint32_t readLength, uint8_t* out, size_t length,
                             BlockReadDetail* detail = nullptr, uint16_t compression = COMPRESSION_LZ4)
    {
        return blocks_.ReadBlockInto(offset, compressedSize, readLength, out, length, detail, compression);
    }
    // One blockstore record's block, unpacked as the table, the block command
    // and the dumps show it: its source size out of its allocated bytes.
    ReadResult ReadRecordBlock(const BlockRecord& record, std::vector<uint8_t>& out, BlockReadDetail* detail = nullptr)
    {
        return blocks_.ReadBlockAs(record.offset(), record.compressedSize(), record.sourceSize(), record.allocatedSize(),
                                   out, detail, record.compression());
    }
    // How many bytes the file gave at `offset`; Unreadable past its end.
    ReadResult ReadRaw(uint64_t offset, uint32_t length, void* out) { return pages_.ReadRaw(offset, length, out); }
    // Where a metadata page lies in the file; 0 when its bank does not exist.
    uint64_t PageOffset(uint32_t page, uint32_t bank) const { return pages_.PageOffset(page, bank); }
    // The records of a blockstore cache (variant 0: the container's own,
    // 1: the rebuilt sequence); the blockstore count stays as the parse found it.
    ReadResult LoadBlockstoreCache(uint32_t variant, BlockRecordList* list, TaskContext& task = TaskContext::Silent())
    {
        return blockstore_.LoadCache(variant, list, task);
    }

    // Blockstore blocks whose stored bytes start or end past the end of the
    // container (one cut short); counted once per opening, in the same pass as
    // the records that name a key set and the largest block's source size.
    uint64_t CountBlocksPastEnd();
    // Counts them again: the blockstore was rebuilt since.
    uint64_t RecountBlocksPastEnd()
    {
        blocksPastEnd_ = kNotCounted;
        return CountBlocksPastEnd();
    }
    // Stored blocks found damaged by the reads since the file was opened.
    DamagedBlocks& KnownDamagedBlocks() { return damagedBlocks_; }
    const DamagedBlocks& KnownDamagedBlocks() const { return damagedBlocks_; }
    // Whether the container's header page holds a header this program reads.
    bool HeaderAccepted() const { return headerAccepted_; }

    // A stored file's allocation (its block table PageRef): records
    // available, no record ("Inconsistent File") or no block tables
    // ("Inconsistent Root Record").
    // `fileSize` (the directory item's), when known, bounds the blocks listed.
    AllocationOutcome CompileFileAllocation(uint32_t page, uint32_t bank, BlockRecordList* list, TaskContext& task,
                                            std::optional<uint64_t> fileSize = std::nullopt);
    // Makes sure the file's cache exists and holds records: RecordsAvailable
    // or InconsistentFile (also when stopped). With
    // `useCache` a complete cache is taken as it is; otherwise it is compiled
    // afresh. The records go to `out` when given, also when no cache can be kept.
    AllocationOutcome LoadFileAllocation(uint32_t page, uint32_t bank, bool useCache, TaskContext& task,
                                         BlockRecordList* out = nullptr,
                                         std::optional<uint64_t> fileSize = std::nullopt);
    void LoadFileAllocationCache(uint32_t page, uint32_t bank, BlockRecordList& list);
    // A compiler of stored files' allocations over this container (its cache paths, a walk of its tables).
    FileAllocationCompiler AllocationCompiler() { return FileAllocationCompiler(pages_, model_, blockstore_); }

    std::string GetWorkFolder() const;
    // The work folder's whole path.
    const std::string& GetWorkFolderPath() const { return pages_.WorkFolder(); }

    DataMap& GetDataMap() { return pages_.Map(); }
    uint64_t GetDataMapSize() const { return pages_.Map().Length(); }
    // The map's cells that cover the file, its last partial MiB included.
    uint64_t GetDataMapCells() const { return pages_.Map().CellCount(); }
    uint64_t GetLastMapPosition() const { return pages_.Map().LastPosition(); }
    ScanCounters& GetScanCounters() { return scanCounters_; }
    // Where every reader's trace lines go (the debug log, the console, a test's sink).
    EngineTrace& Trace() const { return pages_.Trace(); }

    // --- For the scan and the rebuild, which work the container's pages
    // themselves (recovery/), and the parts of the model they set.
    PageStore& Pages() { return pages_; }
    const PageStore& Pages() const { return pages_; }
    // The whole-file scan starts from nothing the slots said: no bank, no
    // blockstore record, no encryption.
    void ForgetBanks();
    void ParseBlockstore(TaskContext& task) { blockstore_.Parse(task); }
    uint64_t CountBlockstoreCache(uint32_t variant) const { return blockstore_.CountCache(variant); }
    void SetBlockstoreVariant(uint32_t variant) { blockstore_.SetVariant(variant); }
    void SetBlockstoreCount(uint64_t count) { blockstore_.SetCount(count); }
    void SetLayoutOfFormat(uint32_t formatVersion) { model_.SetLayoutOfFormat(formatVersion); }
    void SetMetadataRoots(uint32_t rootFolderPage, PageRef blockstoreRef)
    {
        model_.SetMetadataRoots(rootFolderPage, blockstoreRef);
    }

private:
    // The blocks a file of `fileSize` bytes spans; no bound when the size is not known.
    uint64_t blockLimitFor(std::optional<uint64_t> fileSize) const;
    AllocationOutcome compile(uint32_t page, uint32_t bank, BlockRecordList* list, TaskContext& task,
                              std::optional<uint64_t> fileSize);

    std::atomic<uint64_t> containerSize_{0};
    std::atomic<int> opened_{0};
    std::atomic<bool> headerAccepted_{false};
    static constexpr uint64_t kNotCounted = ~uint64_t(0);
    std::atomic<uint64_t> blocksPastEnd_{kNotCounted};
    std::atomic<uint32_t> largestSourceSize_{0};
    ContainerFile container_;
    PageStore pages_;
    ContainerModel model_{pages_};
    Blockstore blockstore_{pages_, model_};
    BlockReader blocks_{pages_, model_};
    FolderReader folders_{pages_, model_};
    ScanCounters scanCounters_;
    DamagedBlocks damagedBlocks_;
    std::string workRoot_;
    std::string containerPath_;
    std::string workFolderName_;
    bool workFolderUsable_ = false;
};

} // namespace orvane
