#pragma once
// How a container keeps its metadata vectors: a folder's items, the
// blockstore's descriptors and a file's block tables. Writers from format
// version 12 on list a vector's pages in index pages (IndexedLayout); older
// writers chain them, each page beginning with the next one's reference
// (ChainedLayout). The walks ask the layout for pages and read the entries
// from where it says they begin; nothing else in them depends on the format.

#include <cstdint>
#include <memory>
#include <vector>

#include "PageRef.h"
#include "ReadResult.h"

namespace orvane {

class BlockstoreLeafSink;
class PageStore;
class FileAllocationCompiler;
struct FileBlockWalk;

class MetadataLayout {
public:
    virtual ~MetadataLayout() = default;

    // The layout of a container of `formatVersion` (0, as a wiped header
    // reads, is taken for the current layout; 0x10008, an older writer's
    // mark, chains its pages).
    static std::unique_ptr<MetadataLayout> ForFormat(uint32_t formatVersion);

    // Where a vector page's entries begin.
    virtual uint32_t EntriesStart() const = 0;
    // The pages of the folder whose items start at `first`; `outcome` keeps the first page skipped.
    virtual std::vector<PageRef> FolderPages(const PageStore& pages, PageRef first, ReadResult& outcome) const = 0;
    // Hands every descriptor page of the blockstore from `start` to `leaves`.
    virtual void WalkBlockstore(PageStore& pages, PageRef start, BlockstoreLeafSink& leaves) const = 0;
    // Every block table entry of the file whose tables start at `table`; false when it has none.
    virtual bool WalkFileTables(FileAllocationCompiler& compiler, PageRef table, FileBlockWalk& out) const = 0;
};

} // namespace orvane
