/*
 * Lists a folder's items. It asks the container's metadata layout for the folder's pages, reads
 * each one, and decodes fixed-size directory items from where the layout says entries begin.
 */
#include "FolderReader.h"

#include <array>

#include "ByteSpan.h"
#include "ContainerFormat.h"
#include "ContainerModel.h"
#include "PageStore.h"

namespace orvane {

using namespace format;

uint32_t FolderReader::ReadFolder(uint32_t page, uint32_t bank, std::vector<DirItemRecord>& out,
                                  size_t capacity, uint64_t* totalFound, ReadResult* outcome) const
{
    out.clear();
    uint64_t total = 0;
    std::array<uint8_t, kPageSize> buffer{};
    // walked gathers problems from the layout's page walk and from each page read below.
    ReadResult walked;
    const MetadataLayout& layout = model_.Layout();
    for (const PageRef& ref : layout.FolderPages(pages_, {page, bank}, walked)) {
        const ReadResult read = pages_.ReadWalkedPage(ref, buffer.data(), "folder");
        // An unreadable page is skipped rather than ending the listing, so the remaining pages
        // still list.
        if (!read.ok()) {
            walked.Note(read.problem, read.what);
            continue;
        }
        const uint32_t start = layout.EntriesStart();
        ByteSpan b(buffer.data() + start, kPageSize - start);
        for (uint32_t i = 0; i < b.size() / directory::kItemSize; ++i) {
            ByteSpan item = b.sub(size_t(i) * directory::kItemSize, directory::kItemSize);
            // The first empty item ends this page's items only; later pages are still read.
            if (item.u32le(directory::kType) == directory::kTypeNone)
                break;
            ++total;
            // Items past capacity are counted in total but not stored, so totalFound can exceed
            // the return value.
            if (out.size() < capacity)
                out.push_back(DirItemRecord::fromBytes(item));
        }
    }
    if (totalFound)
        *totalFound = total;
    if (outcome)
        *outcome = walked;
    return uint32_t(out.size());
}

} // namespace orvane
