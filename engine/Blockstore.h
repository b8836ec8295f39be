#pragma once
// The blockstore: the walk that finds its descriptor pages, their conversion
// into the work folder's cache of block records, and the cache's readers. The
// counts a caller asks of every record (blocks past the end of the file,
// keyed records, the largest source size) are taken during the conversion and
// kept beside the cache, so a later opening reads them instead of the records.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "BlockRecordList.h"
#include "BlockstoreLeafSink.h"
#include "PageRef.h"
#include "ReadResult.h"
#include "TaskContext.h"

namespace orvane {

class BlockDescriptorView;
class CacheFileWriter;
class ContainerModel;
class FileHandle;
class PageStore;

// What one pass over the container's own blockstore records finds.
struct BlockstoreCounts {
    uint64_t pastEnd = 0;              // blocks whose stored bytes start or end past the end of the file
    uint64_t keyed = 0;                // records that name a key set
    uint32_t largestSourceSize = 0;

    void Add(const BlockRecord& record, uint64_t containerSize);
    // The same from what a record holds: for a conversion that writes records without making them.
    void Add(bool freed, uint64_t offset, uint32_t compressedSize, bool namesKeySet, uint32_t sourceSize,
             uint64_t containerSize);
    bool operator==(const BlockstoreCounts& o) const
    {
        return pastEnd == o.pastEnd && keyed == o.keyed && largestSourceSize == o.largestSourceSize;
    }
};

class Blockstore : private BlockstoreLeafSink {
public:
    Blockstore(PageStore& pages, const ContainerModel& model);
    ~Blockstore() override;

    // Counts the records of the container's blockstore cache, or walks the
    // blockstore and converts its pages into that cache.
    void Parse(TaskContext& task);
    // Forgets the walk, the count and the records kept in memory.
    void Close();

    // Loads a blockstore cache into `list`; Unreadable (its path and why) when
    // it cannot be opened. The count stays what the parse found.
    ReadResult LoadCache(uint32_t variant, BlockRecordList* list, TaskContext& task = TaskContext::Silent());
    std::string CachePath(uint32_t variant) const;
    // Hands every record of a blockstore cache to `visit`, a chunk at a time:
    // memory stays flat however many records there are. Unreadable (its path
    // and why) when the cache cannot be opened.
    ReadResult ForEachRecord(uint32_t variant, const std::function<void(const BlockRecord&)>& visit) const;
    // The records a blockstore cache holds (0 when it is missing or unreadable).
    uint64_t CountCache(uint32_t variant) const;
    // The counts over the container's own blockstore cache (variant 0): the
    // ones the conversion took, the ones kept beside a cache that is still the
    // one they were taken from, or else one pass over its records.
    BlockstoreCounts Counts();

    // The blockstore the stored files' compile resolves against: variant 0
    // (the container's own), or 1 after a rebuild made one from the banks' pages.
    uint32_t Variant() const { return variant_; }
    void SetVariant(uint32_t variant) { variant_ = variant; }
    uint64_t Count() const { return count_; }
    // Set by a rebuild that wrote or loaded a blockstore of its own.
    void SetCount(uint64_t count) { count_ = count; }
    uint64_t PageCount() const { return pageCount_; }
    const std::vector<PageRef>& Pages() const { return pages_; }
    // True when the last conversion could not write its cache: the count still
    // stands, and the records are kept in memory and served by LoadCache.
    bool CacheFailed() const { return cacheFailed_; }
    // True when the walk ended because its leaves outnumbered the container's pages.
    bool WalkCapped() const { return walkCapped_; }

private:
    // The walk's sink: a listed descriptor page.
    bool AddLeaf(PageRef ref) override;
    uint64_t LeafCount() const override { return pageCount_; }

    // The cache being written by a walk, and what it has counted so far.
    struct Conversion;

    bool leafBoundReached();
    void startConversion(TaskContext& task);
    void finishConversion();
    const uint8_t* leafPage(PageRef ref, uint8_t* buffer);
    void releaseWindow();
    void convertPage(const uint8_t* page, uint64_t offset);
    void noteCacheFailure();
    void holdInMemory();
    void releaseHeld();
    std::shared_ptr<const BlockRecordList> held() const;
    template <typename Sink>
    void forEachDescriptorOfPage(const uint8_t* page, Sink&& sink) const;
    template <typename Sink>
    void forEachRecordOfPage(const uint8_t* page, Sink&& sink) const;
    static ReadResult cacheUnreadable(const std::string& path, const FileHandle& file);
    uint64_t readCachedRecords(const FileHandle& file, uint64_t records, BlockRecordList& list, TaskContext& task);

    // The counts file beside the cache: the cache's identity and the counts.
    std::string countsPath() const;
    void keepCounts(const BlockstoreCounts& counts);
    bool keptCounts(BlockstoreCounts& counts) const;
    // The cache file's size, modification time and inode, as one text; empty when it cannot be examined.
    std::string cacheIdentity() const;

    PageStore& store_;
    const ContainerModel& model_;
    std::vector<PageRef> pages_;
    std::unique_ptr<Conversion> conversion_;
    // The pages read last by the walk or the conversion.
    std::vector<uint8_t> window_;
    uint64_t windowStart_ = 0, windowBytes_ = 0;
    std::atomic<uint64_t> pageCount_{0};
    std::atomic<uint64_t> count_{0};
    std::atomic<uint32_t> variant_{0};
    std::atomic<bool> cacheFailed_{false};
    std::atomic<bool> walkCapped_{false};
    mutable std::mutex heldMutex_;
    std::shared_ptr<const BlockRecordList> held_;   // only when no cache could be written
    // The counts of the records in hand, and the identity of the cache they
    // were taken from ("held" while the records are held in memory).
    std::mutex countsMutex_;
    std::string countedIdentity_;
    BlockstoreCounts counted_;
};

} // namespace orvane
