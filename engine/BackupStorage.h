#pragma once
// The one storage facade: every window and worker reaches the open container
// through it. It owns the container file, the work folder name and the
// engine, and forwards to the engine. It holds no state of a long operation:
// each runs as a Task of its own (Task.h).

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ContainerEngine.h"
#include "ContainerFile.h"

namespace orvane {

class BackupStorage {
public:
    BackupStorage();

    // The folder in which work folders are made (empty: the current directory).
    void SetWorkRoot(const std::string& root) { workRoot_ = root; }
    const std::string& WorkRoot() const { return workRoot_; }

    int Open(const std::string& path);
    int Parse(TaskContext& task);
    void Close();
    int IsOpen() const { return opened_; }
    // Why the last Open failed, for error lines ("No such file or directory").
    const std::string& LastError() const { return lastError_; }
    // False when the work folder could not be made: caches are then not kept.
    bool WorkFolderUsable() const { return workFolderUsable_; }

    uint64_t GetContainerSize() const { return containerSize_; }
    const std::string& GetContainerPath() const { return containerPath_; }
    uint32_t GetBankCount() const { return engine_.BankCount(); }
    uint64_t GetBlockstoreCount() const { return engine_.BlockstoreCount(); }
    uint32_t GetBlockSize() const { return engine_.BlockSize(); }
    uint32_t GetHeaderBlockSize() const { return engine_.HeaderBlockSize(); }
    uint32_t GetFormatVersion() const { return engine_.FormatVersion(); }
    uint32_t GetSnapshotFormat() const { return engine_.SnapshotFormat(); }
    uint32_t GetClusterAlign() const { return engine_.ClusterAlign(); }
    uint64_t GetRootPage() const { return engine_.RootFolderPage(); }
    uint32_t GetRootBank() const { return engine_.RootFolderBank(); }

    int ReadFolder(uint32_t page, uint32_t bank, std::vector<veeam_dir_item_record>& out,
                   size_t capacity = ContainerEngine::kFolderCapacity, uint64_t* totalFound = nullptr,
                   ReadResult* outcome = nullptr)
    {
        return int(engine_.ReadFolder(page, bank, out, capacity, totalFound, outcome));
    }
    int ReadBlock(uint64_t offset, uint32_t compressedSize, uint32_t readLength, std::vector<uint8_t>& out,
                  BlockReadDetail* detail = nullptr, uint16_t compression = COMPRESSION_LZ4)
    {
        return engine_.ReadBlock(offset, compressedSize, readLength, out, detail, compression);
    }
    int ReadBlockAs(uint64_t offset, uint32_t compressedSize, uint32_t outputLength, uint32_t readLength,
                    std::vector<uint8_t>& out, BlockReadDetail* detail = nullptr, uint16_t compression = COMPRESSION_LZ4)
    {
        return engine_.ReadBlockAs(offset, compressedSize, outputLength, readLength, out, detail, compression);
    }
    int ReadBlockInto(uint64_t offset, uint32_t compressedSize, uint32_t readLength, uint8_t* out, size_t length,
                      BlockReadDetail* detail = nullptr, uint16_t compression = COMPRESSION_LZ4)
    {
        return engine_.ReadBlockInto(offset, compressedSize, readLength, out, length, detail, compression);
    }
    // One blockstore record's block, unpacked as the table, the block command
    // and the dumps show it: its source size out of its allocated bytes.
    int ReadRecordBlock(const BlockRecord& record, std::vector<uint8_t>& out, BlockReadDetail* detail = nullptr)
    {
        return engine_.ReadBlockAs(record.offset(), record.compressedSize(), record.sourceSize(), record.allocatedSize(),
                                   out, detail, record.compression());
    }
    int64_t ReadRaw(uint64_t offset, uint32_t length, void* out) { return engine_.ReadRaw(offset, length, out); }
    // The records of a blockstore cache (variant 0: the container's own,
    // 1: the rebuilt sequence); the blockstore count stays as the parse found it.
    int LoadBlockstoreCache(uint32_t variant, BlockRecordList* list, TaskContext& task = TaskContext::Silent())
    {
        return engine_.LoadBlockstoreCache(variant, list, task);
    }

    // Blockstore records whose stored bytes run past the end of the container
    // (a container cut short): their blocks cannot be read whole.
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
    // Whether the container's header page holds a header this program reads.
    bool HeaderAccepted() const { return headerAccepted_; }

    // A stored file's allocation (its block table PageRef): 3 records
    // available, -12 no record ("Inconsistent File"), -13 no block tables
    // ("Inconsistent Root Record").
    // `fileSize` (the directory item's), when known, bounds the blocks listed.
    int CompileFileAllocation(uint32_t page, uint32_t bank, BlockRecordList* list, TaskContext& task,
                              std::optional<uint64_t> fileSize = std::nullopt);
    // Makes sure the file's cache exists and holds records: 3 or -12. With
    // `useCache` a complete cache is taken as it is; otherwise it is compiled
    // afresh. The records go to `out` when given, also when no cache can be kept.
    int LoadFileAllocation(uint32_t page, uint32_t bank, bool useCache, TaskContext& task,
                           BlockRecordList* out = nullptr, std::optional<uint64_t> fileSize = std::nullopt);
    void LoadFileAllocationCache(uint32_t page, uint32_t bank, BlockRecordList& list);

    std::string GetWorkFolder() const;
    // The blocks a file of `fileSize` bytes spans; no bound when the size is not known.
    uint64_t BlockLimitFor(std::optional<uint64_t> fileSize) const;

    DataMap& GetDataMap() { return engine_.Map(); }
    uint64_t GetDataMapSize() const { return engine_.Map().Length(); }
    uint64_t GetLastMapPosition() const { return engine_.Map().LastPosition(); }
    ScanCounters& GetScanCounters() { return engine_.Scan(); }

    ContainerEngine& Engine() { return engine_; }
    const ContainerEngine& Engine() const { return engine_; }

private:
    std::atomic<uint64_t> containerSize_{0};
    std::atomic<int> opened_{0};
    std::atomic<bool> headerAccepted_{false};
    static constexpr uint64_t kNotCounted = ~uint64_t(0);
    std::atomic<uint64_t> blocksPastEnd_{kNotCounted};
    std::atomic<uint32_t> largestSourceSize_{0};
    ContainerFile container_;
    ContainerEngine engine_;
    std::string workRoot_;
    std::string containerPath_;
    std::string workFolderName_;
    std::string lastError_;
    bool workFolderUsable_ = false;
};

} // namespace orvane
