#include "ChainedLayout.h"

#include "ByteSpan.h"
#include "ContainerEngine.h"
#include "FileAllocationCompiler.h"
#include "MetadataVector.h"

namespace orvane {

namespace {

constexpr uint32_t kPageSize = format::kPageSize;

} // namespace

// The chain is walked as a vector's pages are: only where the entries begin differs.
std::vector<PageRef> ChainedLayout::Pages(ContainerEngine& engine, PageRef first, const char* walk,
                                          ReadResult& outcome)
{
    std::vector<PageRef> pages;
    if (first.page == format::page_ref::kEndPage)
        return pages;
    MetadataVector::Walk(engine, first, walk, outcome, [&](const MetadataVector::Page& page) {
        pages.push_back(page.ref);
        return true;
    });
    return pages;
}

std::vector<PageRef> ChainedLayout::FolderPages(ContainerEngine& engine, PageRef first, ReadResult& outcome) const
{
    return Pages(engine, first, "folder", outcome);
}

void ChainedLayout::WalkBlockstore(ContainerEngine& engine, PageRef start) const
{
    ReadResult outcome;
    for (const PageRef& page : Pages(engine, start, "blockstore", outcome))
        engine.AddBlockstoreLeaf(page);
}

bool ChainedLayout::WalkFileTables(FileAllocationCompiler& compiler, PageRef table, FileBlockWalk& out) const
{
    ContainerEngine& engine = compiler.Engine();
    ReadResult outcome;
    const std::vector<PageRef> descriptorPages = Pages(engine, table, "file tables", outcome);
    std::vector<uint8_t> page(kPageSize);
    const uint32_t perPage = (kPageSize - kEntries) / format::file_table::kDescriptorSize;
    for (const PageRef& ref : descriptorPages) {
        if (!engine.ReadWalkedPage(ref, page.data(), "file tables").ok())
            continue;
        compiler.WalkDescriptors(ByteSpan(page.data() + kEntries, kPageSize - kEntries), perPage, out,
                                 [&](PageRef tables, uint64_t entries) {
                                     ReadResult skipped;
                                     compiler.WalkTablePages(Pages(engine, tables, "file tables", skipped), kEntries,
                                                             entries, out);
                                 });
    }
    return !descriptorPages.empty();
}

} // namespace orvane
