#pragma once
// Format version 12 and later: a vector's pages are listed by a metadata
// vector of page references (MetadataVector.h), entries from byte 0.

#include "MetadataLayout.h"
#include "PageWalk.h"

namespace orvane {

class IndexedLayout : public MetadataLayout {
public:
    uint32_t EntriesStart() const override { return 0; }
    std::vector<PageRef> FolderPages(const PageStore& pages, PageRef first, ReadResult& outcome) const override;
    void WalkBlockstore(PageStore& pages, PageRef start, BlockstoreLeafSink& leaves) const override;
    bool WalkFileTables(FileAllocationCompiler& compiler, PageRef table, FileBlockWalk& out) const override;

private:
    static void collectFolderPages(const PageStore& pages, PageRef ref, std::vector<PageRef>& found,
                                   VisitedPages& seen, int depth, ReadResult& outcome);
    static void addFolderPage(const PageStore& pages, PageRef ref, std::vector<PageRef>& found);
};

} // namespace orvane
