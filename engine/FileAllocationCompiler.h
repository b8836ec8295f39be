#pragma once
// Turns a stored file's block tables into its allocation list: one block record
// per file block (sparse runs aside, see below), resolved against the
// blockstore by position and hash, and cached in the work folder with a
// completion marker.
//
// The block tables: the file's PageRef addresses a vector of page references
// (an index page, MetadataVector.h) that lead to descriptor pages (24-byte
// descriptors, the first one's entry count at offset 16); each descriptor
// names a table page whose PageRef list names block table pages of 89
// entries. An incremental disk's vector leads instead to pages of 53-byte
// entries that number their blocks; its list holds only those.
// Every walk carries a visited set, so tables that point back end the walk.
//
// Sparse tables (table page 0xFFFFFFFF: the 64-bit -1, or older tools' page
// half alone) stand for up to 1088 blocks of zeros and carry nothing else, so
// they are kept as runs, not as records: once the walk meets one, the file's
// list becomes numbered (each record carries its block number, origin
// kOriginSparseNumbered) and sparse blocks are left out.
// The list then always holds the file's last block, a sparse record when the
// file ends in a sparse run, so the highest number still gives the count and
// the cache needs nothing beside its records. A file without sparse tables
// keeps its dense list, one record per block in order.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "AllocationOutcome.h"
#include "BlockRecordList.h"
#include "FileBlockItem.h"
#include "PageRef.h"
#include "PageWalk.h"
#include "TaskContext.h"

namespace orvane {

class BlockHashIndex;
class Blockstore;
class ContainerModel;
class PageStore;

// What a walk over a file's tables lists: the blocks that carry an entry, and
// how many blocks it has walked, sparse ones included. Every item carries its
// place in the file (blockNumber); `sparse` says some blocks were left out.
struct FileBlockWalk {
    std::vector<FileBlockItem> items;
    uint64_t blocks = 0;
    bool sparse = false;
};

class FileAllocationCompiler {
public:
    // The tables are read from `pages` as `model`'s layout lays them; blocks
    // are resolved against `blockstore`.
    FileAllocationCompiler(const PageStore& pages, const ContainerModel& model, Blockstore& blockstore)
        : pages_(pages), model_(model), blockstore_(blockstore)
    {
    }

    // The compile: RecordsAvailable when it listed blocks (appended to `list`
    // when given and written to the cache), InconsistentFile when the tables
    // list none, NoTables when the file has no block tables. A stop request
    // ends it early; the cache is then not marked complete.
    AllocationOutcome Compile(PageRef table, BlockRecordList* list, TaskContext& task);
    // The blocks the file spans by its size: tables that list more are
    // damaged, and what lies beyond is left out (bounding a compile's memory
    // and cache by the file, not by what damaged tables claim).
    void SetBlockLimit(uint64_t blocks) { blockLimit_ = blocks; }
    // Appends the cached records (nothing when the marker or the cache is missing).
    void LoadCache(PageRef table, BlockRecordList& list, TaskContext& task);

    // The root index page's references; 0 when there are no tables.
    uint32_t ReadTableRoot(PageRef table, std::vector<PageRef>& roots);
    void WalkFileBlockTables(PageRef page, FileBlockWalk& walk);

    // The layouts' pieces. An index page, descriptor page or increment page
    // of the indexed layout and what it leads to:
    void WalkIndexedTables(PageRef page, FileBlockWalk& out, VisitedPages& seen) { walk(page, out, seen, 0); }
    // `count` table descriptors from the start of `descriptors`, each table
    // handed to `table` with the entries it holds; sparse tables are counted.
    void WalkDescriptors(ByteSpan descriptors, uint32_t count, FileBlockWalk& out,
                         const std::function<void(PageRef table, uint64_t entries)>& table);
    // The entries of a table's pages, from byte `entriesStart` of each.
    void WalkTablePages(const std::vector<PageRef>& pages, uint32_t entriesStart, uint64_t entries, FileBlockWalk& out);
    const PageStore& Pages() const { return pages_; }

    std::string CachePath(PageRef table) const;
    std::string MarkerPath(PageRef table) const;

private:
    void walk(PageRef page, FileBlockWalk& out, VisitedPages& seen, int depth);
    void walkDescriptorPage(const uint8_t* page, FileBlockWalk& out);
    void walkTable(PageRef table, uint64_t entries, FileBlockWalk& out);
    void appendEntries(ByteSpan area, uint64_t& position, uint64_t entries, FileBlockWalk& out);
    void appendIncrementEntries(const uint8_t* page, FileBlockWalk& out);
    static void endSparseWalk(FileBlockWalk& out);
    const BlockRecord* resolve(const FileBlockItem& item, const BlockRecordList& blockstore,
                               std::unique_ptr<BlockHashIndex>& byHash);
    void setCompileStatus(TaskContext& task, uint64_t done, uint64_t found);
    void markComplete(PageRef table);

    bool full(const FileBlockWalk& out);
    void noteLimit();

    const PageStore& pages_;
    const ContainerModel& model_;
    Blockstore& blockstore_;
    uint64_t blockLimit_ = ~uint64_t(0);
    bool limitNoted_ = false;
};

} // namespace orvane
