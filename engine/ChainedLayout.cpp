/*
 * Walks the chained vectors of format versions before 12: folders, the blockstore and file tables.
 * Each walk lists its chain's pages through Pages, which defers to MetadataVector::Walk. The
 * blockstore walk hands each chain page to the sink. The file-table walk reads each descriptor
 * page and has the compiler walk the table-page chains its descriptors name.
 */
#include "ChainedLayout.h"

#include "ByteSpan.h"
#include "BlockstoreLeafSink.h"
#include "FileAllocationCompiler.h"
#include "MetadataVector.h"
#include "PageStore.h"

namespace orvane {

namespace {

constexpr uint32_t kPageSize = format::kPageSize;

} // namespace

// The chain is walked as a vector's pages are: only where the entries begin differs.
std::vector<PageRef> ChainedLayout::Pages(const PageStore& pages, PageRef first, const char* walk,
                                          ReadResult& outcome)
{
    std::vector<PageRef> chain;
    // A first reference equal to kEndPage is an empty chain, and nothing is read.
    if (first.page == format::page_ref::kEndPage)
        return chain;
    // The callback keeps every page and always continues, so only the walk's own stops end the
    // chain.
    MetadataVector::Walk(pages, first, walk, outcome, [&](const MetadataVector::Page& page) {
        chain.push_back(page.ref);
        return true;
    });
    return chain;
}

std::vector<PageRef> ChainedLayout::FolderPages(const PageStore& pages, PageRef first, ReadResult& outcome) const
{
    return Pages(pages, first, "folder", outcome);
}

void ChainedLayout::WalkBlockstore(PageStore& pages, PageRef start, BlockstoreLeafSink& leaves) const
{
    ReadResult outcome;
    // The walk's outcome is dropped; a sink returning false ends it early.
    for (const PageRef& page : Pages(pages, start, "blockstore", outcome))
        if (!leaves.AddLeaf(page))
            return;
}

bool ChainedLayout::WalkFileTables(FileAllocationCompiler& compiler, PageRef table, FileBlockWalk& out) const
{
    const PageStore& pages = compiler.Pages();
    ReadResult outcome;
    const std::vector<PageRef> descriptorPages = Pages(pages, table, "file tables", outcome);
    std::vector<uint8_t> page(kPageSize);
    // Descriptors fill each page from byte kEntries onward, and a tail shorter than a descriptor
    // is unused.
    const uint32_t perPage = (kPageSize - kEntries) / format::file_table::kDescriptorSize;
    for (const PageRef& ref : descriptorPages) {
        // An unreadable descriptor page is skipped, and the rest of the chain is still walked.
        if (!pages.ReadWalkedPage(ref, page.data(), "file tables").ok())
            continue;
        compiler.WalkDescriptors(ByteSpan(page.data() + kEntries, kPageSize - kEntries), perPage, out,
                                 [&](PageRef tables, uint64_t entries) {
                                     ReadResult skipped;
                                     compiler.WalkTablePages(Pages(pages, tables, "file tables", skipped), kEntries,
                                                             entries, out);
                                 });
    }
    // True when the chain listed any page, even if none of them could be read.
    return !descriptorPages.empty();
}

} // namespace orvane
