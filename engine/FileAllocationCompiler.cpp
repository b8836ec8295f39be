#include "FileAllocationCompiler.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include "BlockHashIndex.h"
#include "Blockstore.h"
#include "CacheFileWriter.h"
#include "ContainerFormat.h"
#include "ContainerModel.h"
#include "FileHandle.h"
#include "MetadataVector.h"
#include "PageStore.h"
#include "WorkFolder.h"

namespace orvane {

using namespace format;

namespace {

using Page = std::array<uint8_t, kPageSize>;

// The status line is rewritten this often, not for every block.
constexpr uint64_t kStatusEvery = 1024;

uint64_t descriptorEntries(ByteSpan descriptors, uint32_t d)
{
    return descriptors.u64le(size_t(d) * file_table::kDescriptorSize + file_table::kDescriptorEntries);
}

// A descriptor page whose first table is sparse starts like an index page:
// the table's reference is all ones (older tools wrote only its page half so).
// An index page names itself at 8 (hand-made ones may leave 0 there); a
// descriptor holds the bytes its table covers there.
bool isIndexPageOf(const uint8_t* page, PageRef own)
{
    const ByteSpan b(page, kPageSize);
    if (!IsIndexPage(page) || b.u32le(4) != index_page::kMarker)
        return false;
    const uint64_t word8 = b.u64le(metadata_vector::kOwn);
    return word8 == 0 || word8 == own.packed();
}

// A descriptor page: its first descriptor says 1088 entries (a full table), or,
// as newer writers put it, the entry count of a shorter table (1 to 1088).
bool isDescriptorPage(const uint8_t* page, PageRef own)
{
    const uint64_t entries = descriptorEntries(ByteSpan(page, kPageSize), 0);
    if (entries == file_table::kEntriesPerTable)
        return true;
    return !isIndexPageOf(page, own) && entries >= 1 && entries < file_table::kEntriesPerTable;
}

bool allZero(ByteSpan bytes)
{
    return std::all_of(bytes.data(), bytes.data() + bytes.size(), [](uint8_t b) { return b == 0; });
}

// An increment table page, recognised by its whole shape: 53-byte entries
// whose lengths lie within a block, whose block numbers rise, whose data
// entries name blockstore records that exist, and zeros after the last one.
// Directory and other pages whose first word happens to be small fail it.
bool isIncrementPage(const uint8_t* page, uint32_t blockSize, uint64_t blockstoreCount)
{
    if (IsIndexPage(page))
        return false;
    const ByteSpan b(page, kPageSize);
    uint32_t count = 0;
    uint64_t previous = 0;
    for (; count < increment_table::kEntriesPerPage; ++count) {
        const ByteSpan entry = b.sub(size_t(count) * increment_table::kEntrySize, increment_table::kEntrySize);
        const uint32_t length = entry.u32le(increment_table::kLength);
        if (length == 0)
            break;
        const uint64_t number = entry.u64le(increment_table::kBlockNumber);
        const bool hasData = file_table::EntryHasData(entry.u8(increment_table::kType));
        if (length > blockSize || (count > 0 && number <= previous)
            || (hasData && entry.u64le(increment_table::kBlockstoreIndex) >= blockstoreCount))
            return false;
        previous = number;
    }
    const size_t used = size_t(count) * increment_table::kEntrySize;
    return count > 0 && allZero(b.sub(used, kPageSize - used));
}

// `sparseList`: the file's list leaves out its sparse blocks, so every
// record says which block it is.
BlockRecord allocationRecord(const FileBlockItem& item, const BlockRecord* found, bool sparseList)
{
    BlockRecord r;
    if (item.numbered || sparseList) {
        r.setOrigin(item.numbered ? block_record::kOriginIncrementEntry : block_record::kOriginSparseNumbered);
        r.setBlockNumber(item.blockNumber);
    }
    r.setBlockstoreIndex(item.blockstoreIndex);
    r.setHash(item.hash.data());
    r.setTableEntryLength(item.wrongLength);
    if (!found) {
        r.setOffset(kNoData);
        return r;
    }
    r.setDedup(found->dedup());
    // The kind travels with the block: plain blocks are read without unpacking.
    r.setCompression(found->compression());
    r.setFound(1);
    r.setOffset(found->offset());
    r.setAllocatedSize(found->allocatedSize());
    r.setCompressedSize(found->compressedSize());
    r.setSourceSize(found->sourceSize());
    return r;
}

} // namespace

// Allocation caches carry their own suffix: by the bare naming rule the file
// whose table is page 0 of bank 0 would share its name with the blockstore
// cache, and compiling it would overwrite the blockstore.
std::string FileAllocationCompiler::CachePath(PageRef table) const
{
    return pages_.CachePath(table.page, table.bank) + ".alloc";
}

std::string FileAllocationCompiler::MarkerPath(PageRef table) const
{
    return CachePath(table) + ".stat";
}

uint32_t FileAllocationCompiler::ReadTableRoot(PageRef table, std::vector<PageRef>& roots)
{
    Page page{};
    if (table.bank > pages_.BankCount() || !pages_.ReadPage(table.page, table.bank, page.data()).ok()
        || !MetadataVector::IsRoot(page.data(), table))
        return 0;
    const std::vector<PageRef> listed = MetadataVector::Entries(pages_, table, "file tables");
    roots.insert(roots.end(), listed.begin(), listed.end());
    return uint32_t(listed.size());
}

void FileAllocationCompiler::WalkFileBlockTables(PageRef page, FileBlockWalk& out)
{
    VisitedPages seen;
    walk(page, out, seen, 0);
    endSparseWalk(out);
}

// A list that leaves out sparse blocks still names the file's last block (a
// sparse record when the file ends in a sparse run): its number keeps the
// file's block count, in memory and in the cache.
void FileAllocationCompiler::endSparseWalk(FileBlockWalk& out)
{
    if (!out.sparse || out.blocks == 0)
        return;
    if (!out.items.empty() && out.items.back().blockNumber >= out.blocks - 1)
        return;
    FileBlockItem last;
    last.blockNumber = out.blocks - 1;
    out.items.push_back(last);
}

bool FileAllocationCompiler::full(const FileBlockWalk& out)
{
    if (out.blocks >= blockLimit_) {
        noteLimit();
        return true;
    }
    // Every listed block is an entry of a table page in the container: tables
    // named over and over cannot list more than its pages hold, whatever size
    // the file claims (or when no size is known, as for lost files).
    const ContainerFile* container = pages_.Container();
    const uint64_t pages = container ? container->GetSize() / kPageSize + 1 : 1;
    if (out.items.size() < pages * file_table::kEntriesPerPage)
        return false;
    if (!limitNoted_)
        pages_.Trace().Line("file tables: more entries listed than the container's pages hold; the rest is left out");
    limitNoted_ = true;
    return true;
}

void FileAllocationCompiler::noteLimit()
{
    if (!limitNoted_)
        pages_.Trace().Line("file tables: more blocks listed than the file's %llu; the rest is left out",
                             (unsigned long long)blockLimit_);
    limitNoted_ = true;
}

void FileAllocationCompiler::walk(PageRef ref, FileBlockWalk& out, VisitedPages& seen, int depth)
{
    if (full(out))
        return;
    // A table that leads back to a page already walked (or too deep) is damage: end there.
    if (depth >= kMaxWalkDepth || !seen.insert(ref.packed()).second) {
        pages_.Trace().Line("file tables: page %u of bank %u met again or too deep; not walked", ref.page, ref.bank);
        return;
    }
    Page page{};
    if (!pages_.ReadWalkedPage(ref, page.data(), "file tables").ok())
        return;
    if (isDescriptorPage(page.data(), ref)) {
        walkDescriptorPage(page.data(), out);
        return;
    }
    if (isIncrementPage(page.data(), model_.BlockSize(), blockstore_.Count())) {
        appendIncrementEntries(page.data(), out);
        return;
    }
    if (!IsIndexPage(page.data()))
        return;
    for (const PageRef& child : MetadataVector::Entries(pages_, ref, "file tables"))
        walk(child, out, seen, depth + 1);
}

void FileAllocationCompiler::walkDescriptorPage(const uint8_t* page, FileBlockWalk& out)
{
    WalkDescriptors(ByteSpan(page, kPageSize), file_table::kDescriptorsPerPage, out,
                    [&](PageRef table, uint64_t entries) { walkTable(table, entries, out); });
}

void FileAllocationCompiler::WalkDescriptors(ByteSpan b, uint32_t count, FileBlockWalk& out,
                                             const std::function<void(PageRef table, uint64_t entries)>& table)
{
    for (uint32_t d = 0; d < count; ++d) {
        const size_t at = size_t(d) * file_table::kDescriptorSize;
        const PageRef ref{b.u32le(at + file_table::kDescriptorTablePage), b.u32le(at + file_table::kDescriptorTableBank)};
        // The indexed layout's 171st descriptor's count would lie past the page: it counts as full.
        const uint64_t entries = b.contains(at + file_table::kDescriptorEntries, 8)
            ? descriptorEntries(b, d)
            : file_table::kEntriesPerTable;
        // Descriptors after the file's last table are unused: they list nothing.
        if (entries == 0 || full(out))
            break;
        const uint64_t listed = std::min<uint64_t>({entries, file_table::kEntriesPerTable, blockLimit_ - out.blocks});
        if (ref.page == page_ref::kEndPage) {
            // A sparse table: blocks of zeros, without data. They are counted, not listed.
            out.blocks += listed;
            out.sparse = true;
            continue;
        }
        table(ref, listed);
    }
}

// A table page lists leaves only and cannot lead back: a table named twice is
// read twice, its blocks listed twice, as the descriptors say.
void FileAllocationCompiler::walkTable(PageRef table, uint64_t entries, FileBlockWalk& out)
{
    WalkTablePages(MetadataVector::Entries(pages_, table, "file tables"), 0, entries, out);
}

void FileAllocationCompiler::WalkTablePages(const std::vector<PageRef>& pages, uint32_t entriesStart, uint64_t entries,
                                            FileBlockWalk& out)
{
    Page page{};
    uint64_t position = 0;   // entry position within the table
    for (const PageRef& ref : pages)
        if (position < entries && !full(out) && pages_.ReadWalkedPage(ref, page.data(), "file tables").ok())
            appendEntries(ByteSpan(page.data() + entriesStart, kPageSize - entriesStart), position, entries, out);
}

// Entries of one block table page. An entry holds a whole block, or, as the
// last entry of its table (the file's last table, full or not), the rest of the
// file: its length is the block's logical length. An entry of another length
// keeps its place, marked, so the block is named rather than read.
void FileAllocationCompiler::appendEntries(ByteSpan b, uint64_t& position, uint64_t entries, FileBlockWalk& out)
{
    const uint32_t blockSize = model_.BlockSize();
    const uint32_t perPage = uint32_t(b.size() / file_table::kEntrySize);
    for (uint32_t e = 0; e < perPage && position < entries && !full(out); ++e, ++position) {
        const ByteSpan entry = b.sub(size_t(e) * file_table::kEntrySize, file_table::kEntrySize);
        const uint32_t length = entry.u32le(file_table::kEntryLength);
        const bool lastOfTable = position + 1 == entries;
        if (length == 0)
            continue;
        const bool fits = length == blockSize || (lastOfTable && length < blockSize);
        FileBlockItem item;
        item.wrongLength = fits ? 0 : length;
        item.kind = entry.u8(file_table::kEntryKind);
        item.blockstoreIndex = file_table::EntryHasData(uint8_t(item.kind)) ? entry.u64le(file_table::kEntryBlockstoreIndex) : kNoData;
        item.byte29 = entry.u8(file_table::kEntryByte29);
        entry.copyTo(file_table::kEntryHash, item.hash.data(), item.hash.size());
        item.blockNumber = out.blocks++;
        out.items.push_back(item);
    }
}

// Entries of an increment table page, numbered by their block in the file. The
// list is sorted: an entry that does not follow its predecessor is damage and
// ends the page.
void FileAllocationCompiler::appendIncrementEntries(const uint8_t* page, FileBlockWalk& out)
{
    std::vector<FileBlockItem>& items = out.items;
    ByteSpan b(page, kPageSize);
    const uint32_t blockSize = model_.BlockSize();
    for (uint32_t e = 0; e < increment_table::kEntriesPerPage; ++e) {
        const ByteSpan entry = b.sub(size_t(e) * increment_table::kEntrySize, increment_table::kEntrySize);
        const uint32_t length = entry.u32le(increment_table::kLength);
        if (length == 0 || length > blockSize)
            break;
        FileBlockItem item;
        item.kind = entry.u8(increment_table::kType);
        item.blockstoreIndex = file_table::EntryHasData(uint8_t(item.kind)) ? entry.u64le(increment_table::kBlockstoreIndex) : kNoData;
        entry.copyTo(increment_table::kHash, item.hash.data(), item.hash.size());
        item.numbered = true;
        item.blockNumber = entry.u64le(increment_table::kBlockNumber);
        if (!items.empty() && items.back().numbered && item.blockNumber <= items.back().blockNumber)
            break;
        // A numbered block past the file's end is damage, like a table listing too many.
        if (item.blockNumber >= blockLimit_) {
            noteLimit();
            break;
        }
        items.push_back(item);
        ++out.blocks;
    }
}

AllocationOutcome FileAllocationCompiler::Compile(PageRef table, BlockRecordList* list, TaskContext& task)
{
    task.Status("Parsing File Allocation ...");
    FileBlockWalk walked;
    walked.items.reserve(4096);
    if (!model_.Layout().WalkFileTables(*this, table, walked)) {
        task.Status("File Analysis Completed.");
        return AllocationOutcome::NoTables;
    }
    endSparseWalk(walked);
    const std::vector<FileBlockItem>& items = walked.items;

    BlockRecordList blockstore;
    blockstore_.LoadCache(blockstore_.Variant(), &blockstore);

    // The old marker goes first: a stopped compile must not look complete.
    ::unlink(MarkerPath(table).c_str());
    CacheFileWriter cache(CachePath(table));
    task.Progress(0);

    std::unique_ptr<BlockHashIndex> byHash;   // built on the first block whose position misleads
    uint64_t found = 0;
    bool stopped = false;
    for (uint64_t i = 0; i < items.size(); ++i) {
        if (i % kStatusEvery == 0)
            setCompileStatus(task, i, found);
        const BlockRecord* match = resolve(items[i], blockstore, byHash);
        found += match ? 1 : 0;
        const BlockRecord record = allocationRecord(items[i], match, walked.sparse);
        if (list)
            list->Append(record);
        cache.Append(record.data(), BlockRecord::kSize);
        task.Progress(int(100 * i / items.size()));
        if (task.StopRequested()) {
            stopped = true;
            break;
        }
    }
    // No marker without a committed cache: a partial or failed cache is never taken for the file.
    const bool committed = cache.Commit();
    if (!committed)
        task.Line("The block list of page " + std::to_string(table.page) + " of bank " + std::to_string(table.bank)
                  + " could not be cached; it is compiled again when next needed.");
    if (!stopped) {
        task.Progress(100);
        if (committed)
            markComplete(table);
    }
    task.Status("File Analysis Completed.");
    return items.empty() ? AllocationOutcome::InconsistentFile : AllocationOutcome::RecordsAvailable;
}

void FileAllocationCompiler::setCompileStatus(TaskContext& task, uint64_t done, uint64_t found)
{
    char text[128];
    std::snprintf(text, sizeof text, "Compiling File Records : %llu  Allocated Blocks Found : %llu",
                  (unsigned long long)done, (unsigned long long)found);
    task.Status(text);
}

// By position first; a block whose position holds other data is found by its
// hash (the first record in blockstore order wins); index 0 is a sparse block.
const BlockRecord* FileAllocationCompiler::resolve(const FileBlockItem& item, const BlockRecordList& blockstore,
                                                   std::unique_ptr<BlockHashIndex>& byHash)
{
    if (item.blockstoreIndex == kNoData || item.wrongLength != 0)
        return nullptr;
    if (item.blockstoreIndex < blockstore.Count() && !blockstore.at(item.blockstoreIndex).isFreed()
        && blockstore.at(item.blockstoreIndex).hash() == item.hash)
        return &blockstore.at(item.blockstoreIndex);
    if (item.blockstoreIndex == 0)
        return nullptr;
    if (!byHash)
        byHash = std::make_unique<BlockHashIndex>(blockstore);
    uint64_t index = 0;
    return byHash->Find(item.hash, index) ? &blockstore.at(index) : nullptr;
}

void FileAllocationCompiler::markComplete(PageRef table)
{
    const int fd = ::open(MarkerPath(table).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd >= 0)
        ::close(fd);
}

void FileAllocationCompiler::LoadCache(PageRef table, BlockRecordList& list, TaskContext& task)
{
    const std::string path = CachePath(table);
    pages_.Trace().Line("Loading File %s", path.c_str());
    FileHandle cache;
    if (::access(MarkerPath(table).c_str(), F_OK) == 0
        && cache.Open(path, FileHandle::ReadOnly, FileHandle::OpenExisting) == 0) {
        const uint64_t records = cache.GetSize() / block_record::kSize;
        uint8_t* bytes = list.Grow(records);
        const uint64_t first = list.Count() - records;
        const int64_t got = cache.ReadAt(0, bytes, size_t(records * block_record::kSize));
        list.Truncate(first + (got > 0 ? uint64_t(got) / block_record::kSize : 0));
    }
    task.Progress(100);
    pages_.Trace().Line("Loaded Records %llu", (unsigned long long)list.Count());
}

} // namespace orvane
