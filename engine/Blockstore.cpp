#include "Blockstore.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sys/stat.h>

#include "BlockDescriptorView.h"
#include "CacheFileWriter.h"
#include "ContainerFormat.h"
#include "ContainerModel.h"
#include "FileHandle.h"
#include "PageStore.h"

namespace orvane {

using namespace format;

namespace {

using Page = std::array<uint8_t, kPageSize>;
constexpr uint64_t kChunkRecords = 13797;   // about 1 MiB
constexpr uint64_t kWindowPages = 64;       // 256 KiB
constexpr uint64_t kRecordsPerPage = kPageSize / block_descriptor::kSize;
constexpr const char* kHeldIdentity = "held in memory";
constexpr const char* kCountsMark = "blockstore-counts 1";

} // namespace

struct Blockstore::Conversion {
    Conversion(const std::string& path, TaskContext& task) : cache(path), task(task) {}

    CacheFileWriter cache;
    TaskContext& task;
    BlockstoreCounts counts;
    int progress = 10;
};

void BlockstoreCounts::Add(const BlockRecord& r, uint64_t containerSize)
{
    Add(r.isFreed(), r.offset(), r.compressedSize(), r.keyed(), r.sourceSize(), containerSize);
}

void BlockstoreCounts::Add(bool freed, uint64_t offset, uint32_t compressedSize, bool namesKeySet,
                           uint32_t sourceSize, uint64_t containerSize)
{
    pastEnd += !freed && (offset > containerSize || compressedSize > containerSize - offset) ? 1 : 0;
    keyed += namesKeySet ? 1 : 0;
    largestSourceSize = std::max(largestSourceSize, sourceSize);
}

Blockstore::Blockstore(PageStore& pages, const ContainerModel& model) : store_(pages), model_(model) {}

Blockstore::~Blockstore() = default;

void Blockstore::Close()
{
    count_ = 0;
    variant_ = kStorageBlockstoreVariant;
    pages_.clear();
    pageCount_ = 0;
    cacheFailed_ = false;
    releaseHeld();
    std::lock_guard<std::mutex> lock(countsMutex_);
    countedIdentity_.clear();
}

std::string Blockstore::CachePath(uint32_t variant) const
{
    return store_.CachePath(0, variant);
}

// The records a cache holds, counted only when it can be read: a cache that
// exists but cannot be opened is converted again rather than trusted.
uint64_t Blockstore::CountCache(uint32_t variant) const
{
    const std::string path = CachePath(variant);
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return 0;
    FileHandle cache;
    if (cache.Open(path, FileHandle::ReadOnly, FileHandle::OpenExisting) != 0) {
        store_.Trace().Line("[ BLOCKSTORE ] cache %s cannot be read (%s); converting again", path.c_str(),
                            std::strerror(cache.LastError()));
        return 0;
    }
    return cache.GetSize() / block_record::kSize;
}

void Blockstore::Parse(TaskContext& task)
{
    EngineTrace& trace = store_.Trace();
    task.Status("Parsing Blockstore ...");
    trace.Line("Parsing Blockstore.");
    trace.Line("Loading Blockstore from cache.");
    // Only the count is needed here; the records stay in the cache for their readers.
    const uint64_t cached = CountCache(kStorageBlockstoreVariant);
    if (cached > 0) {
        trace.Line("[ BLOCKSTORE ] Loading file %s", CachePath(kStorageBlockstoreVariant).c_str());
        count_ = cached;
        trace.Line("[ BLOCKSTORE ] Loaded %llu", (unsigned long long)cached);
        task.Progress(100);
        task.Status("Blockstore Analysis Completed.");
        return;
    }

    trace.Line("Loading Blockstore from Storage");
    task.Progress(10);
    pages_.clear();
    pageCount_ = 0;
    walkCapped_ = false;
    releaseWindow();
    // Each leaf is converted as the walk finds it, while its page is in hand.
    startConversion(task);
    model_.Layout().WalkBlockstore(store_, model_.BlockstoreRef(), *this);
    trace.Line("Loaded Records %llu", (unsigned long long)pageCount_);
    trace.Developer("BlockStore Records %llu\n", (unsigned long long)pageCount_);
    finishConversion();
    releaseWindow();
    task.Progress(100);
    task.Status("Blockstore Analysis Completed.");
    trace.Line("Blockstore Analysis Completed %llu", (unsigned long long)count_);
}

// A leaf may be listed more than once, but a container cannot hold more leaf
// pages than it has pages: past that, the same leaves are listed over and over
// and the walk ends rather than write records out of all proportion.
bool Blockstore::leafBoundReached()
{
    const uint64_t bound = store_.ContainerSize() / kPageSize + 1;
    if (pages_.size() < bound)
        return false;
    if (!walkCapped_)
        store_.Trace().Line("blockstore: more leaf pages listed than the container holds pages (%llu); the walk ends there",
                            (unsigned long long)bound);
    walkCapped_ = true;
    return true;
}

bool Blockstore::AddLeaf(PageRef ref)
{
    if (leafBoundReached())
        return false;
    Page buffer{};
    const uint8_t* page = ref.bank > store_.BankCount() ? nullptr : leafPage(ref, buffer.data());
    if (!page)
        return true;
    const uint64_t offset = store_.PageOffset(ref.page, ref.bank);
    store_.Map().Mark(offset, DataMap::kBlockstorePage);
    if (page[model_.Layout().EntriesStart()] != block_descriptor::kKindInUse)
        return true;
    pages_.push_back(ref);
    ++pageCount_;
    if (conversion_)
        convertPage(page, offset);
    return true;
}

// The conversion writes every listed page's descriptors into records of the
// cache, and counts what the callers ask of every record on the way. The count
// is what the container holds: a cache that cannot be written is reported, but
// does not make the blockstore look empty.
void Blockstore::startConversion(TaskContext& task)
{
    conversion_ = std::make_unique<Conversion>(CachePath(kStorageBlockstoreVariant), task);
    conversion_->cache.WriteInBackground();
    task.Status("Analyze Blockstore ...");
    count_ = 0;
    cacheFailed_ = false;
    releaseHeld();
    std::lock_guard<std::mutex> lock(countsMutex_);
    countedIdentity_.clear();
}

void Blockstore::finishConversion()
{
    std::unique_ptr<Conversion> done = std::move(conversion_);
    if (!done->cache.Commit())
        noteCacheFailure();
    if (cacheFailed_)
        holdInMemory();
    std::lock_guard<std::mutex> lock(countsMutex_);
    counted_ = done->counts;
    countedIdentity_ = cacheFailed_ ? kHeldIdentity : cacheIdentity();
    if (!cacheFailed_)
        keepCounts(done->counts);
}

// A leaf page, from the window of pages read last when it lies there: leaves
// lie one after another in their banks, and a run of them is read at once.
// nullptr when the page cannot be read (the trace says why).
const uint8_t* Blockstore::leafPage(PageRef ref, uint8_t* buffer)
{
    const uint64_t offset = store_.PageOffset(ref.page, ref.bank);
    if (offset != 0 && store_.Container()) {
        if (offset < windowStart_ || offset + kPageSize > windowStart_ + windowBytes_) {
            window_.resize(kWindowPages * kPageSize);
            const int64_t got = store_.Container()->ReadAt(offset, window_.data(), window_.size());
            windowStart_ = offset;
            windowBytes_ = got > 0 ? uint64_t(got) : 0;
        }
        if (offset + kPageSize <= windowStart_ + windowBytes_)
            return window_.data() + (offset - windowStart_);
    }
    return store_.ReadWalkedPage(ref, buffer, "blockstore").ok() ? buffer : nullptr;
}

void Blockstore::releaseWindow()
{
    window_.clear();
    window_.shrink_to_fit();
    windowStart_ = windowBytes_ = 0;
}

// One page's records go to the cache in one piece; the count is the
// container's whatever becomes of the cache.
void Blockstore::convertPage(const uint8_t* page, uint64_t offset)
{
    Conversion& conversion = *conversion_;
    const uint64_t containerSize = store_.ContainerSize();
    uint64_t records = 0;
    // The records are made in the cache's own buffer; without a cache they are only counted.
    auto convert = [&](uint8_t* out) {
        forEachDescriptorOfPage(page, [&](const BlockDescriptorView& descriptor) {
            if (out)
                descriptor.writeRecord(out + records * BlockRecord::kSize);
            conversion.counts.Add(descriptor.freed(), descriptor.offset(), descriptor.compressedSize(),
                                  descriptor.namesKeySet(), descriptor.sourceSize(), containerSize);
            ++records;
        });
        return records * BlockRecord::kSize;
    };
    if (cacheFailed_ || !conversion.cache.AppendInPlace(kRecordsPerPage * BlockRecord::kSize, convert)) {
        noteCacheFailure();
        convert(nullptr);
    }
    count_ += records;
    // The walk took the first tenth; the conversion fills the rest, as far as
    // the leaves lie through the file.
    const int progress = int(10 + 90 * std::min<uint64_t>(offset, containerSize) / std::max<uint64_t>(containerSize, 1));
    if (progress > conversion.progress) {
        conversion.progress = progress;
        conversion.task.Progress(progress);
    }
}

void Blockstore::noteCacheFailure()
{
    if (!cacheFailed_)
        store_.Trace().Line("[ Blockstore ] File Write Error");
    cacheFailed_ = true;
}

// Without a cache the records would be lost to every later reader (the table,
// the compile, the dumps): they are read again from the container and kept.
void Blockstore::holdInMemory()
{
    auto held = std::make_shared<BlockRecordList>();
    held->Reserve(count_);
    Page buffer{};
    for (const PageRef& ref : pages_) {
        if (!store_.ReadPage(ref.page, ref.bank, buffer.data()).ok())
            continue;
        forEachRecordOfPage(buffer.data(), [&](const BlockRecord& record) { held->Append(record); });
    }
    std::lock_guard<std::mutex> lock(heldMutex_);
    held_ = std::move(held);
}

void Blockstore::releaseHeld()
{
    std::lock_guard<std::mutex> lock(heldMutex_);
    held_.reset();
}

std::shared_ptr<const BlockRecordList> Blockstore::held() const
{
    std::lock_guard<std::mutex> lock(heldMutex_);
    return held_;
}

template <typename Sink>
void Blockstore::forEachDescriptorOfPage(const uint8_t* page, Sink&& sink) const
{
    const uint32_t start = model_.Layout().EntriesStart();
    const uint32_t perPage = (kPageSize - start) / block_descriptor::kSize;
    for (uint32_t d = 0; d < perPage; ++d) {
        BlockDescriptorView descriptor(
            ByteSpan(page + start + size_t(d) * block_descriptor::kSize, block_descriptor::kSize));
        if (!descriptor.present())
            break;
        sink(descriptor);
    }
}

template <typename Sink>
void Blockstore::forEachRecordOfPage(const uint8_t* page, Sink&& sink) const
{
    forEachDescriptorOfPage(page, [&](const BlockDescriptorView& descriptor) { sink(descriptor.toBlockRecord()); });
}

ReadResult Blockstore::LoadCache(uint32_t variant, BlockRecordList* list, TaskContext& task)
{
    if (variant == kStorageBlockstoreVariant) {
        if (const auto records = held()) {
            if (list)
                list->Reserve(list->Count() + records->Count());
            for (uint64_t i = 0; list && i < records->Count(); ++i)
                list->Append(records->at(i));
            task.Progress(100);
            return ReadResult::Ok();
        }
    }
    EngineTrace& trace = store_.Trace();
    const std::string path = CachePath(variant);
    trace.Line("[ BLOCKSTORE ] Loading file %s", path.c_str());
    FileHandle file;
    if (file.Open(path, FileHandle::ReadOnly, FileHandle::OpenExisting) != 0) {
        trace.Line("[ BLOCKSTORE ] file error %s %d", path.c_str(), file.LastError());
        return cacheUnreadable(path, file);
    }
    const uint64_t records = file.GetSize() / block_record::kSize;
    const uint64_t loaded = list ? readCachedRecords(file, records, *list, task) : records;
    task.Progress(100);
    trace.Line("[ BLOCKSTORE ] Loaded %llu", (unsigned long long)loaded);
    return ReadResult::Ok();
}

ReadResult Blockstore::ForEachRecord(uint32_t variant, const std::function<void(const BlockRecord&)>& visit) const
{
    if (variant == kStorageBlockstoreVariant) {
        if (const auto records = held()) {
            for (uint64_t i = 0; i < records->Count(); ++i)
                visit(records->at(i));
            return ReadResult::Ok();
        }
    }
    FileHandle file;
    if (file.Open(CachePath(variant), FileHandle::ReadOnly, FileHandle::OpenExisting) != 0)
        return cacheUnreadable(CachePath(variant), file);
    std::vector<BlockRecord> chunk(kChunkRecords);
    const uint64_t total = file.GetSize() / block_record::kSize * block_record::kSize;
    for (uint64_t done = 0; done < total;) {
        const size_t want = size_t(std::min<uint64_t>(total - done, kChunkRecords * block_record::kSize));
        const int64_t got = file.ReadAt(done, chunk.data(), want);
        if (got <= 0)
            break;
        // A cache that shrank meanwhile gives fewer records, never a partial one.
        const size_t records = size_t(got) / block_record::kSize;
        for (size_t i = 0; i < records; ++i)
            visit(chunk[i]);
        if (records == 0)
            break;
        done += records * block_record::kSize;
    }
    return ReadResult::Ok();
}

ReadResult Blockstore::cacheUnreadable(const std::string& path, const FileHandle& file)
{
    return ReadResult::Failed(ReadProblem::Unreadable,
                              path + ": " + std::strerror(file.LastError() ? file.LastError() : EIO));
}

// Reads whole records straight into the list, a chunk at a time; a cache that
// shrank meanwhile gives fewer records, never a partial one.
uint64_t Blockstore::readCachedRecords(const FileHandle& file, uint64_t records, BlockRecordList& list,
                                       TaskContext& task)
{
    const uint64_t first = list.Count();
    uint8_t* bytes = list.Grow(records);
    const uint64_t total = records * block_record::kSize;
    uint64_t done = 0;
    while (done < total) {
        const size_t want = size_t(std::min<uint64_t>(total - done, kChunkRecords * block_record::kSize));
        const int64_t got = file.ReadAt(done, bytes + done, want);
        if (got <= 0)
            break;
        done += uint64_t(got);
        task.Progress(int(100 * done / total));
    }
    const uint64_t loaded = done / block_record::kSize;
    list.Truncate(first + loaded);
    return loaded;
}

BlockstoreCounts Blockstore::Counts()
{
    std::lock_guard<std::mutex> lock(countsMutex_);
    const bool holding = held() != nullptr;
    const std::string identity = holding ? kHeldIdentity : cacheIdentity();
    if (!identity.empty() && identity == countedIdentity_)
        return counted_;
    BlockstoreCounts counts;
    if (!holding && !identity.empty() && keptCounts(counts)) {
        counted_ = counts;
        countedIdentity_ = identity;
        return counts;
    }
    // One pass over the cache without holding it: a million records would take 76 MB.
    const uint64_t containerSize = store_.ContainerSize();
    const ReadResult read = ForEachRecord(kStorageBlockstoreVariant,
                                          [&](const BlockRecord& r) { counts.Add(r, containerSize); });
    if (!read.ok() || identity.empty() || identity != (holding ? kHeldIdentity : cacheIdentity()))
        return counts;
    counted_ = counts;
    countedIdentity_ = identity;
    if (!holding)
        keepCounts(counts);
    return counts;
}

std::string Blockstore::countsPath() const
{
    return CachePath(kStorageBlockstoreVariant) + ".counts";
}

std::string Blockstore::cacheIdentity() const
{
    struct stat st {};
    if (::stat(CachePath(kStorageBlockstoreVariant).c_str(), &st) != 0)
        return {};
    char text[128];
    std::snprintf(text, sizeof text, "%llu %lld %ld %llu", (unsigned long long)st.st_size, (long long)st.st_mtim.tv_sec,
                  long(st.st_mtim.tv_nsec), (unsigned long long)st.st_ino);
    return text;
}

// A counts file that cannot be written costs the next opening one pass over the records.
void Blockstore::keepCounts(const BlockstoreCounts& counts)
{
    if (countedIdentity_.empty())
        return;
    CacheFileWriter out(countsPath());
    char text[256];
    const int length = std::snprintf(text, sizeof text, "%s\n%s\n%llu %llu %llu %lu\n", kCountsMark,
                                     countedIdentity_.c_str(), (unsigned long long)store_.ContainerSize(),
                                     (unsigned long long)counts.pastEnd, (unsigned long long)counts.keyed,
                                     (unsigned long)counts.largestSourceSize);
    if (length > 0 && size_t(length) < sizeof text && out.Append(text, size_t(length)))
        out.Commit();
}

// The kept counts stand only for the cache they were taken from (same size,
// time and inode) and for a container of the same size.
bool Blockstore::keptCounts(BlockstoreCounts& counts) const
{
    std::ifstream in(countsPath());
    std::string mark, identity;
    unsigned long long containerSize = 0, pastEnd = 0, keyed = 0, largest = 0;
    if (!std::getline(in, mark) || mark != kCountsMark || !std::getline(in, identity)
        || !(in >> containerSize >> pastEnd >> keyed >> largest))
        return false;
    if (identity != cacheIdentity() || containerSize != store_.ContainerSize() || largest > UINT32_MAX)
        return false;
    counts.pastEnd = pastEnd;
    counts.keyed = keyed;
    counts.largestSourceSize = uint32_t(largest);
    return true;
}

} // namespace orvane
