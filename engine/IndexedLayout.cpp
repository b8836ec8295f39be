#include "IndexedLayout.h"

#include "ContainerEngine.h"
#include "FileAllocationCompiler.h"

namespace orvane {

std::vector<PageRef> IndexedLayout::FolderPages(ContainerEngine& engine, PageRef first, ReadResult& outcome) const
{
    return engine.CollectFolderPages(first.page, first.bank, &outcome);
}

void IndexedLayout::WalkBlockstore(ContainerEngine& engine, PageRef start) const
{
    engine.WalkIndexedBlockstore(start);
}

bool IndexedLayout::WalkFileTables(FileAllocationCompiler& compiler, PageRef table, FileBlockWalk& out) const
{
    std::vector<PageRef> roots;
    if (compiler.ReadTableRoot(table, roots) == 0)
        return false;
    // One visited set for the whole file: two roots that lead to the same
    // tables do not list their blocks twice.
    VisitedPages seen{table.packed()};
    for (const PageRef& root : roots)
        compiler.WalkIndexedTables(root, out, seen);
    return true;
}

} // namespace orvane
