#pragma once
// Format versions before 12: every vector is a chain of pages, each beginning
// with the i64 reference of the next page (-1 on the last) and holding as
// many whole entries as fit from byte 8. A file's tables are a chain of
// descriptor pages whose descriptors each name a chain of table pages.

#include "MetadataLayout.h"

namespace orvane {

class ChainedLayout : public MetadataLayout {
public:
    static constexpr uint32_t kNext = 0;       // PageRef of the next page; all ones on the last
    static constexpr uint32_t kEntries = 8;

    uint32_t EntriesStart() const override { return kEntries; }
    std::vector<PageRef> FolderPages(const PageStore& pages, PageRef first, ReadResult& outcome) const override;
    void WalkBlockstore(PageStore& pages, PageRef start, BlockstoreLeafSink& leaves) const override;
    bool WalkFileTables(FileAllocationCompiler& compiler, PageRef table, FileBlockWalk& out) const override;

    // The chain's pages from `first`, in order. A page met again ends it, so
    // does one that cannot be read (`outcome` says which) and a chain longer
    // than the container has pages.
    static std::vector<PageRef> Pages(const PageStore& pages, PageRef first, const char* walk,
                                      ReadResult& outcome);
};

} // namespace orvane
