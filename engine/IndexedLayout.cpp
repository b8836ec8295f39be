#include "IndexedLayout.h"

#include <array>

#include "BlockstoreLeafSink.h"
#include "ContainerFormat.h"
#include "FileAllocationCompiler.h"
#include "MetadataVector.h"
#include "PageStore.h"
#include "SectorClassifier.h"

namespace orvane {

using namespace format;

std::vector<PageRef> IndexedLayout::FolderPages(const PageStore& pages, PageRef first, ReadResult& outcome) const
{
    std::vector<PageRef> found;
    found.reserve(1024);
    VisitedPages seen;
    ReadResult walked;
    collectFolderPages(pages, first, found, seen, 0, walked);
    outcome = walked;
    return found;
}

// A folder's reference addresses the vector of its directory pages: every page
// it lists holds items, whatever its first item's type. Containers our own
// tools wrote earlier list some directory pages through index pages of their
// own, which are expanded. A reference that addresses a directory page itself
// (no vector) is taken when the page looks like one.
void IndexedLayout::collectFolderPages(const PageStore& pages, PageRef ref, std::vector<PageRef>& found,
                                       VisitedPages& seen, int depth, ReadResult& outcome)
{
    std::array<uint8_t, kPageSize> buffer{};
    const ReadResult read = pages.ReadWalkedPage(ref, buffer.data(), "folder");
    if (!read.ok()) {
        outcome.Note(read.problem, read.what);
        return;
    }
    if (!MetadataVector::IsRoot(buffer.data(), ref)) {
        const int32_t kind = SectorClassifier().Classify(buffer.data(), kPageSize, ref.page, ref.bank);
        if (kind == SECTOR_DIRECTORY || kind == SECTOR_BLOCKSTORE_PAGE)
            addFolderPage(pages, ref, found);
        return;
    }
    // An index that leads back to a page already expanded (or too deep) is damage: end there.
    if (depth >= kMaxWalkDepth || !seen.insert(ref.packed()).second) {
        pages.Trace().Line("folder: index page %u of bank %u met again or too deep; not expanded", ref.page, ref.bank);
        return;
    }
    for (const PageRef& listed : MetadataVector::Entries(pages, ref, "folder", outcome)) {
        // A page that cannot be read stays listed: the listing says it skipped it.
        if (pages.ReadPage(listed.page, listed.bank, buffer.data()).ok() && IsIndexPage(buffer.data()))
            collectFolderPages(pages, listed, found, seen, depth + 1, outcome);
        else
            addFolderPage(pages, listed, found);
    }
}

void IndexedLayout::addFolderPage(const PageStore& pages, PageRef ref, std::vector<PageRef>& found)
{
    found.push_back(ref);
    pages.Trace().Developer("DATA %llu %llu %llu\n", (unsigned long long)ref.page, (unsigned long long)ref.bank,
                            (unsigned long long)pages.PageOffset(ref.page, ref.bank));
}

// Walks the vector of blockstore descriptor pages from `start`, a page at a
// time. A page that has a next one ends its list at a null reference.
void IndexedLayout::WalkBlockstore(PageStore& pages, PageRef start, BlockstoreLeafSink& leaves) const
{
    ReadResult ignored;
    MetadataVector::Walk(pages, start, "blockstore", ignored, [&](const MetadataVector::Page& page) {
        pages.Map().Mark(pages.PageOffset(page.ref.page, page.ref.bank), DataMap::kBlockstorePage);
        std::vector<PageRef> refs;
        pages.ReadPairList(page.bytes, page.listStart, refs);
        const bool stopAtNull = !page.last;
        if (stopAtNull)
            pages.Trace().Developer("READING %llu %llu %d %llu %llu [%d]\n", (unsigned long long)page.ref.page,
                                    (unsigned long long)page.ref.bank, int(page.listStart),
                                    (unsigned long long)leaves.LeafCount(),
                                    (unsigned long long)(leaves.LeafCount() * block_descriptor::kPerPage),
                                    int(refs.size()));
        for (const PageRef& leaf : refs) {
            if (stopAtNull && ((leaf.page == 0 && leaf.bank == 0) || leaf.page == page_ref::kEndPage))
                break;
            if (!leaves.AddLeaf(leaf))
                return false;
        }
        return true;
    });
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
