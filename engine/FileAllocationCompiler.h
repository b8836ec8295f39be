#pragma once
// Turns a stored file's block tables into its allocation list: one block record
// per file block, resolved against the blockstore by position and hash, and
// cached in the work folder with a completion marker.
//
// The block tables: the file's PageRef addresses an index page whose references
// lead to descriptor pages (24-byte descriptors, the first one's entry count at
// offset 16); each descriptor names a table page whose PageRef list names block
// table pages of 89 entries. An incremental disk's index page leads instead to
// pages of 53-byte entries that number their blocks; its list holds only those.
// Every walk carries a visited set, so tables that point back end the walk.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "BlockRecordList.h"
#include "FileBlockItem.h"
#include "PageRef.h"
#include "PageWalk.h"
#include "TaskContext.h"

namespace orvane {

class ContainerEngine;
class BlockHashIndex;

class FileAllocationCompiler {
public:
    static constexpr int kNoTables = -13;

    explicit FileAllocationCompiler(ContainerEngine& engine) : engine_(engine) {}

    // The compile: 0 when it ran (records appended to `list` when given and
    // written to the cache), kNoTables when the file has no block tables.
    // A stop request ends it early; the cache is then not marked complete.
    int Compile(PageRef table, BlockRecordList* list, TaskContext& task);
    // The blocks the file spans by its size: tables that list more are
    // damaged, and what lies beyond is left out (bounding a compile's memory
    // and cache by the file, not by what damaged tables claim).
    void SetBlockLimit(uint64_t blocks) { blockLimit_ = blocks; }
    // Appends the cached records (nothing when the marker or the cache is missing).
    void LoadCache(PageRef table, BlockRecordList& list, TaskContext& task);

    // The root index page's references; 0 when there are no tables.
    uint32_t ReadTableRoot(PageRef table, std::vector<PageRef>& roots);
    void WalkFileBlockTables(PageRef page, std::vector<FileBlockItem>& items);

    std::string CachePath(PageRef table) const;
    std::string MarkerPath(PageRef table) const;

private:
    void walk(PageRef page, std::vector<FileBlockItem>& items, VisitedPages& seen, int depth);
    void walkDescriptorPage(const uint8_t* page, std::vector<FileBlockItem>& items);
    void walkTable(PageRef table, uint64_t entries, std::vector<FileBlockItem>& items);
    void appendEntries(const uint8_t* page, uint64_t& position, uint64_t entries, std::vector<FileBlockItem>& items);
    void appendIncrementEntries(const uint8_t* page, std::vector<FileBlockItem>& items);
    const BlockRecord* resolve(const FileBlockItem& item, const BlockRecordList& blockstore,
                               std::unique_ptr<BlockHashIndex>& byHash);
    void setCompileStatus(TaskContext& task, uint64_t done, uint64_t found);
    void markComplete(PageRef table);

    bool full(const std::vector<FileBlockItem>& items);
    void noteLimit();

    ContainerEngine& engine_;
    uint64_t blockLimit_ = ~uint64_t(0);
    bool limitNoted_ = false;
};

} // namespace orvane
