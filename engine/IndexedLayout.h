#pragma once
// Format version 12 and later: a vector's pages are listed by a metadata
// vector of page references (MetadataVector.h), entries from byte 0.

#include "MetadataLayout.h"

namespace orvane {

class IndexedLayout : public MetadataLayout {
public:
    uint32_t EntriesStart() const override { return 0; }
    std::vector<PageRef> FolderPages(ContainerEngine& engine, PageRef first, ReadResult& outcome) const override;
    void WalkBlockstore(ContainerEngine& engine, PageRef start) const override;
    bool WalkFileTables(FileAllocationCompiler& compiler, PageRef table, FileBlockWalk& out) const override;
};

} // namespace orvane
