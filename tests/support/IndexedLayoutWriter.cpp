#include "IndexedLayoutWriter.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "ContainerFormat.h"

namespace orvane::testing {

using namespace format;

namespace {

// Slot fields as writers of the indexed layout leave them.
constexpr uint32_t kSlotWord48 = 0x48;
constexpr uint32_t kPropertyRefs = 0x4C;        // four PageRefs, all ones when absent
constexpr uint32_t kPropertyRefCount = 4;

uint64_t divideRoundingUp(uint64_t value, uint64_t divisor)
{
    return (value + divisor - 1) / divisor;
}

bool isRecognisedDirectoryStart(uint32_t type)
{
    return type == directory::kTypeFolder || type == 3;
}

} // namespace

void IndexedLayoutWriter::layoutFolder(size_t folder, PageRef indexRef)
{
    const ContentNode& node = m_.content().nodes[folder];
    const size_t itemCount = node.children.size();
    const size_t pageCount = std::max<size_t>(1, divideRoundingUp(itemCount, directory::kItemsPerPage));
    if (pageCount > pages::kMaxListedRefs)
        throw std::length_error("folder '" + node.path + "' has more items than one index page can list");

    std::vector<PageRef> listed;
    for (size_t p = 0; p < pageCount; ++p) {
        const size_t first = p * directory::kItemsPerPage;
        const size_t count = std::min<size_t>(directory::kItemsPerPage, itemCount - first);
        const bool recognised = count > 0 && isRecognisedDirectoryStart(m_.content().nodes[node.children[first]].type);
        PageRef pageRef;
        if (pageCount > 1 && !recognised) {
            const PageRef single = m_.allocate();
            pageRef = m_.allocate();
            pages::writeIndexPage(m_.newPage(single), single, {pageRef});
            listed.push_back(single);
        } else {
            pageRef = m_.allocate();
            listed.push_back(pageRef);
        }
        folderPages_.push_back(FolderPage{pageRef, folder, first, count});
    }
    pages::writeIndexPage(m_.newPage(indexRef), indexRef, listed);
    layoutSubfolders(folder);
}

MutableByteSpan IndexedLayoutWriter::directoryItems(const FolderPage& page)
{
    return m_.newPage(page.ref);
}

std::vector<PageRef> IndexedLayoutWriter::listedPages(size_t file, uint64_t count)
{
    const PageRef root = m_.allocate();
    m_.nodeRefs[file] = root;
    std::vector<PageRef> listed;
    for (uint64_t p = 0; p < count; ++p)
        listed.push_back(m_.allocate());
    pages::writeIndexPage(m_.newPage(root), root, listed);
    return listed;
}

void IndexedLayoutWriter::layoutFileTables(size_t file)
{
    namespace ft = file_table;
    const ContentNode& node = m_.content().nodes[file];
    const uint64_t tables = tableCount(node);
    const uint64_t descriptorPageCount = divideRoundingUp(tables, ft::kDescriptorsPerPage);
    if (descriptorPageCount > pages::kMaxListedRefs)
        throw std::length_error("file '" + node.path + "' needs more descriptor pages than one index page lists");

    const std::vector<PageRef> descriptorPages = listedPages(file, descriptorPageCount);

    for (uint64_t d = 0; d < descriptorPageCount; ++d) {
        MutableByteSpan descriptorPage = m_.newPage(descriptorPages[d]);
        const uint64_t firstTable = d * ft::kDescriptorsPerPage;
        const uint64_t lastTable = std::min<uint64_t>(tables, firstTable + ft::kDescriptorsPerPage);
        for (uint64_t t = firstTable; t < lastTable; ++t) {
            const FileTable table = fileTable(node, t);
            const MutableByteSpan descriptorSpot(descriptorPage.data() + (t - firstTable) * ft::kDescriptorSize,
                                                 ft::kDescriptorSize);
            if (node.records[table.firstBlock] == ContentNode::kSparseBlock) {
                // A sparse table: no table page, no entries, no data.
                pages::writeTableDescriptor(descriptorSpot, {PageRef{0xFFFFFFFF, 0}, table.bytes, table.counted});
                continue;
            }
            const PageRef tablePage = m_.allocate();
            std::vector<PageRef> blockPages;
            for (uint64_t e = 0; e < table.entries; e += ft::kEntriesPerPage)
                blockPages.push_back(m_.allocate());
            pages::writeIndexPage(m_.newPage(tablePage), tablePage, blockPages);

            for (size_t j = 0; j < blockPages.size(); ++j) {
                MutableByteSpan page = m_.newPage(blockPages[j]);
                const uint64_t from = j * ft::kEntriesPerPage;
                const uint64_t to = std::min<uint64_t>(table.entries, from + ft::kEntriesPerPage);
                for (uint64_t e = from; e < to; ++e) {
                    const uint32_t at = uint32_t((e - from) * ft::kEntrySize);
                    writeDataEntry(MutableByteSpan(page.data() + at, ft::kEntrySize), node.records[table.firstBlock + e]);
                    m_.entrySpots[file].push_back(EntrySpot{blockPages[j], at});
                }
            }

            pages::writeTableDescriptor(descriptorSpot, {tablePage, table.bytes, table.counted});
        }
    }
}

// An incremental disk's root index page lists its entry pages directly, 77
// entries of 53 bytes a page, sorted by block number; a zero length ends a
// page that is not full.
void IndexedLayoutWriter::layoutIncrementTable(size_t file)
{
    namespace it = increment_table;
    const BuilderContent& c = m_.content();
    const ContentNode& node = c.nodes[file];
    const uint64_t blocks = node.records.size();
    const uint64_t pageCount = divideRoundingUp(blocks, it::kEntriesPerPage);
    if (pageCount > pages::kMaxListedRefs)
        throw std::length_error("increment disk '" + node.path + "' needs more entry pages than one index page lists");

    const std::vector<PageRef> entryPages = listedPages(file, pageCount);

    for (uint64_t p = 0; p < pageCount; ++p) {
        MutableByteSpan page = m_.newPage(entryPages[p]);
        const uint64_t from = p * it::kEntriesPerPage;
        const uint64_t to = std::min<uint64_t>(blocks, from + it::kEntriesPerPage);
        for (uint64_t e = from; e < to; ++e) {
            const uint64_t record = node.records[e];
            const StoredBlock& block = c.spool.block(c.records.blockOf(record));
            const uint32_t at = uint32_t((e - from) * it::kEntrySize);
            pages::IncrementEntry entry;
            entry.length = block.sourceSize;
            entry.hash = block.hash;
            entry.blockstoreIndex = record;
            entry.blockNumber = node.blockNumbers[e];
            pages::writeIncrementEntry(MutableByteSpan(page.data() + at, it::kEntrySize), entry);
            m_.entrySpots[file].push_back(EntrySpot{entryPages[p], at});
        }
    }
}

void IndexedLayoutWriter::layoutBlockstore()
{
    const uint64_t leafCount = m_.content().records.leafPageCount();
    const uint64_t chainLength = std::max<uint64_t>(1, divideRoundingUp(leafCount, pages::kMaxListedRefs));
    std::vector<PageRef> chained;
    std::vector<PageRef> leaves;
    leaves.reserve(size_t(leafCount));
    for (uint64_t c = 0; c < chainLength; ++c) {
        PageRef ref = m_.allocate();
        // A reader starts a chained page's list at 32 instead of 16 when the
        // next page's index equals the first listed leaf's; skip a page rather
        // than let the previous page's indices collide (possible across banks).
        if (c > 0)
            while (ref.page == leaves[size_t((c - 1) * pages::kMaxListedRefs)].page)
                ref = m_.allocate();
        chained.push_back(ref);
        const uint64_t end = std::min(leafCount, (c + 1) * pages::kMaxListedRefs);
        for (uint64_t leaf = c * pages::kMaxListedRefs; leaf < end; ++leaf) {
            const PageRef leafRef = m_.allocate();
            m_.addBlockstorePage(leafRef, leaf);
            leaves.push_back(leafRef);
        }
    }
    for (size_t c = 0; c < chained.size(); ++c) {
        const PageRef next = c + 1 < chained.size() ? chained[c + 1] : pages::kEndOfChain;
        const size_t first = c * pages::kMaxListedRefs;
        const size_t count = std::min(leaves.size() - std::min(leaves.size(), first), pages::kMaxListedRefs);
        pages::writeChainedPage(m_.newPage(chained[c]), chained[c], next, leaves.data() + first, count);
    }
    m_.blockstoreRef = chained.front();
}

void IndexedLayoutWriter::encodeBlockstorePage(uint64_t number, const std::vector<uint64_t>& blockOffsets,
                                               MutableByteSpan page) const
{
    const BuilderContent& c = m_.content();
    c.records.encodeLeafPage(number, c.spool, blockOffsets, page);
}

void IndexedLayoutWriter::writeSlotFields(MutableByteSpan slot) const
{
    slot.setU32le(kSlotWord48, 1);
    for (uint32_t i = 0; i < 2 * kPropertyRefCount; ++i)
        slot.setU32le(kPropertyRefs + 4 * i, 0xFFFFFFFF);
}

} // namespace orvane::testing
