#include "ChainedLayout.h"

#include "ByteSpan.h"
#include "ContainerEngine.h"
#include "FileAllocationCompiler.h"
#include "PageWalk.h"

namespace orvane {

namespace {

constexpr uint32_t kPageSize = format::kPageSize;

} // namespace

std::vector<PageRef> ChainedLayout::Pages(ContainerEngine& engine, PageRef first, const char* walk,
                                          ReadResult& outcome)
{
    std::vector<PageRef> pages;
    const ContainerFile* container = engine.Container();
    const uint64_t bound = container ? container->GetSize() / kPageSize + 1 : 0;
    VisitedPages seen;
    std::vector<uint8_t> page(kPageSize);
    PageRef ref = first;
    while (ref.page != format::page_ref::kEndPage && pages.size() < bound) {
        if (!seen.insert(ref.packed()).second) {
            engine.Trace().Line("%s: page %u of bank %u met again; the chain ends there", walk, ref.page, ref.bank);
            break;
        }
        const ReadResult read = engine.ReadWalkedPage(ref, page.data(), walk);
        if (!read.ok()) {
            outcome.Note(read.problem, read.what);
            break;
        }
        pages.push_back(ref);
        const ByteSpan b(page.data(), kPageSize);
        ref = {b.u32le(kNext + format::page_ref::kPage), b.u32le(kNext + format::page_ref::kBank)};
    }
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
