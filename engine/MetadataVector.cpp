/*
 * Reads metadata vectors of the indexed layout. Walk follows each page's next reference from the
 * root, and for every page ListStart decides where its references begin; Entries gathers them in
 * chain order. A visited set stops loops, and a bound of one more than the container's page count
 * stops runaway chains.
 */
#include "MetadataVector.h"

#include "ByteSpan.h"
#include "PageStore.h"
#include "ContainerFormat.h"
#include "PageWalk.h"

namespace orvane {

using namespace format;
using namespace format::metadata_vector;

namespace {

// Reads the PageRef stored at byte `at`, its page and bank words at their fixed offsets.
PageRef refAt(const ByteSpan& b, uint32_t at)
{
    return {b.u32le(at + page_ref::kPage), b.u32le(at + page_ref::kBank)};
}

} // namespace

PageRef MetadataVector::Next(const uint8_t* page)
{
    return refAt(ByteSpan(page, kPageSize), kNext);
}

bool MetadataVector::IsRoot(const uint8_t* page, PageRef own)
{
    return IsIndexPage(page) || refAt(ByteSpan(page, kPageSize), kOwn) == own;
}

uint32_t MetadataVector::ListStart(const uint8_t* page, PageRef own, uint64_t position)
{
    // The root lists from kRootList whatever it names.
    if (position == 0)
        return kRootList;
    const ByteSpan b(page, kPageSize);
    // A page that does not name itself begins its list right after the next page's reference.
    if (refAt(b, kOwn) != own)
        return kPlainList;
    const PageRef next = refAt(b, kNext);
    const PageRef following = refAt(b, kRootList);
    // It names the pages after it: the next one, or none where the vector ends.
    if (following == next || following.page == page_ref::kEndPage)
        return kGroupList;
    // Any other page that names itself is an older tool's page and lists from the same place as a
    // root.
    return kRootList;
}

void MetadataVector::Walk(const PageStore& pages, PageRef root, const char* walk, ReadResult& outcome,
                          const Visit& visit)
{
    const ContainerFile* container = pages.Container();
    // Without a container the bound is 0, the loop never runs and nothing is visited.
    const uint64_t bound = container ? container->GetSize() / kPageSize + 1 : 0;
    VisitedPages seen;
    std::vector<uint8_t> page(kPageSize);
    PageRef ref = root;
    for (uint64_t position = 0; position < bound; ++position) {
        // The visited check comes before the read, so a chain that loops back is never read twice.
        if (!seen.insert(ref.packed()).second) {
            pages.Trace().Line("%s: page %u of bank %u met again; the chain ends there", walk, ref.page, ref.bank);
            return;
        }
        const ReadResult read = pages.ReadWalkedPage(ref, page.data(), walk);
        if (!read.ok()) {
            outcome.Note(read.problem, read.what);
            return;
        }
        const PageRef next = Next(page.data());
        const bool last = next.page == page_ref::kEndPage;
        // The one page buffer is reused for the next page, so visit must not keep page.bytes past
        // its call.
        if (!visit(Page{ref, position, page.data(), ListStart(page.data(), ref, position), last}) || last)
            return;
        ref = next;
    }
}

std::vector<PageRef> MetadataVector::Entries(const PageStore& pages, PageRef root, const char* walk,
                                             ReadResult& outcome)
{
    std::vector<PageRef> entries;
    Walk(pages, root, walk, outcome, [&](const Page& page) {
        // References are appended across pages, so the vector's order is kept.
        pages.ReadPairList(page.bytes, page.listStart, entries);
        return true;
    });
    return entries;
}

std::vector<PageRef> MetadataVector::Entries(const PageStore& pages, PageRef root, const char* walk)
{
    ReadResult ignored;
    return Entries(pages, root, walk, ignored);
}

} // namespace orvane
