/*
 * Lays out the metadata pages of the indexed layout, taking its pages from LaidOutMetadata. Each
 * list of pages is written as a vector: vectorPages gives the root plus as many new pages as
 * pages::vectorPageCount needs, and writeVector fills each page with up to vectorPageCapacity
 * references. File tables and increment tables record, for each block they list, the page and byte
 * offset of its entry in entrySpots, in record order.
 */
#include "IndexedLayoutWriter.h"

#include <algorithm>

#include "ContainerFormat.h"

namespace orvane::testing {

using namespace format;

namespace {

// Slot fields as writers of the indexed layout leave them.
constexpr uint32_t kSlotWord48 = 0x48;
// writeSlotFields sets 2 × kPropertyRefCount 32-bit words here, so each of the four references
// takes eight bytes.
constexpr uint32_t kPropertyRefs = 0x4C;        // four PageRefs, all ones when absent
constexpr uint32_t kPropertyRefCount = 4;

// For example, value 5 and divisor 2 give 3, and value 0 gives 0. The divisor must not be zero.
uint64_t divideRoundingUp(uint64_t value, uint64_t divisor)
{
    return (value + divisor - 1) / divisor;
}

} // namespace

void IndexedLayoutWriter::layoutFolder(size_t folder, PageRef root)
{
    const ContentNode& node = m_.content().nodes[folder];
    const size_t itemCount = node.children.size();
    // An empty folder still gets one directory page, because max raises a count of 0 to 1. That
    // page's count below is then 0 - 0 = 0.
    const size_t pageCount = std::max<size_t>(1, divideRoundingUp(itemCount, directory::kItemsPerPage));
    std::vector<PageRef> listed;
    for (size_t p = 0; p < pageCount; ++p) {
        const size_t first = p * directory::kItemsPerPage;
        const size_t count = std::min<size_t>(directory::kItemsPerPage, itemCount - first);
        // Pages are allocated in item order. folderPages_ remembers which slice of the children
        // each page holds, so directoryItems can fill the page later.
        listed.push_back(m_.allocate());
        folderPages_.push_back(FolderPage{listed.back(), folder, first, count});
    }
    writeVector(vectorPages(root, listed.size()), listed);
    // Subfolders are laid out only after this folder's directory pages and vector, so those pages
    // come first in allocation.
    layoutSubfolders(folder);
}

MutableByteSpan IndexedLayoutWriter::directoryItems(const FolderPage& page)
{
    return m_.newPage(page.ref);
}

std::vector<PageRef> IndexedLayoutWriter::listedPages(size_t file, uint64_t count)
{
    const PageRef root = m_.allocate();
    // The vector root is allocated, and becomes the file's table reference, before the pages it
    // lists.
    m_.nodeRefs[file] = root;
    std::vector<PageRef> listed;
    for (uint64_t p = 0; p < count; ++p)
        listed.push_back(m_.allocate());
    writeVector(vectorPages(root, listed.size()), listed);
    return listed;
}

std::vector<PageRef> IndexedLayoutWriter::vectorPages(PageRef root, size_t count)
{
    std::vector<PageRef> chain{root};
    // Page 0 is always the root. Further pages are allocated only when count needs more than one
    // vector page.
    for (size_t p = 1; p < pages::vectorPageCount(count); ++p)
        chain.push_back(m_.allocate());
    return chain;
}

void IndexedLayoutWriter::writeVector(const std::vector<PageRef>& chain, const std::vector<PageRef>& entries)
{
    size_t from = 0;
    for (size_t p = 0; p < chain.size(); ++p) {
        // The capacity depends on the page index p, so the root may hold a different number of
        // references than the pages after it. Each page takes as many of the remaining references
        // as it can.
        const size_t count = std::min(entries.size() - from, pages::vectorPageCapacity(p));
        pages::writeVectorPage(m_.newPage(chain[p]), chain, p, entries.data() + from, count);
        from += count;
    }
}

void IndexedLayoutWriter::layoutFileTables(size_t file)
{
    namespace ft = file_table;
    const ContentNode& node = m_.content().nodes[file];
    const uint64_t tables = tableCount(node);
    // For example, a file with one table more than a page of descriptors holds gets two descriptor
    // pages.
    const uint64_t descriptorPageCount = divideRoundingUp(tables, ft::kDescriptorsPerPage);
    const std::vector<PageRef> descriptorPages = listedPages(file, descriptorPageCount);

    for (uint64_t d = 0; d < descriptorPageCount; ++d) {
        MutableByteSpan descriptorPage = m_.newPage(descriptorPages[d]);
        const uint64_t firstTable = d * ft::kDescriptorsPerPage;
        const uint64_t lastTable = std::min<uint64_t>(tables, firstTable + ft::kDescriptorsPerPage);
        for (uint64_t t = firstTable; t < lastTable; ++t) {
            const FileTable table = fileTable(node, t);
            const MutableByteSpan descriptorSpot(descriptorPage.data() + (t - firstTable) * ft::kDescriptorSize,
                                                 ft::kDescriptorSize);
            // A table is treated as sparse when its first block record is kSparseBlock. It adds no
            // entry spots, so entrySpots lists only the blocks of stored tables.
            if (node.records[table.firstBlock] == ContentNode::kSparseBlock) {
                // A sparse table: no table page, no entries, no data.
                pages::writeTableDescriptor(descriptorSpot, {pages::kSparseTable, table.bytes, table.counted});
                continue;
            }
            const PageRef tablePage = m_.allocate();
            std::vector<PageRef> blockPages;
            // Stepping e by kEntriesPerPage gives one block page per started page of entries: the
            // entry count divided by the page size, rounded up.
            for (uint64_t e = 0; e < table.entries; e += ft::kEntriesPerPage)
                blockPages.push_back(m_.allocate());
            pages::writeIndexPage(m_.newPage(tablePage), tablePage, blockPages);

            for (size_t j = 0; j < blockPages.size(); ++j) {
                MutableByteSpan page = m_.newPage(blockPages[j]);
                const uint64_t from = j * ft::kEntriesPerPage;
                const uint64_t to = std::min<uint64_t>(table.entries, from + ft::kEntriesPerPage);
                for (uint64_t e = from; e < to; ++e) {
                    // Entries start at byte 0 of their page, so the offset is simply the entry's
                    // index within the page times kEntrySize.
                    const uint32_t at = uint32_t((e - from) * ft::kEntrySize);
                    writeDataEntry(MutableByteSpan(page.data() + at, ft::kEntrySize), node.records[table.firstBlock + e]);
                    // One spot is pushed for each entry, in the order of node.records, so each
                    // spot's index matches its block's position among the file's stored blocks.
                    m_.entrySpots[file].push_back(EntrySpot{blockPages[j], at});
                }
            }

            // The descriptor points at the table page, which lists the block pages written above.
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
    // Every block gets an entry, so the page count is the number of records divided by
    // kEntriesPerPage, rounded up.
    const uint64_t pageCount = divideRoundingUp(blocks, it::kEntriesPerPage);
    const std::vector<PageRef> entryPages = listedPages(file, pageCount);

    for (uint64_t p = 0; p < pageCount; ++p) {
        MutableByteSpan page = m_.newPage(entryPages[p]);
        const uint64_t from = p * it::kEntriesPerPage;
        const uint64_t to = std::min<uint64_t>(blocks, from + it::kEntriesPerPage);
        for (uint64_t e = from; e < to; ++e) {
            const uint64_t record = node.records[e];
            // The length and hash come from the spool block the record refers to, while
            // blockstoreIndex holds the record number itself.
            const StoredBlock& block = c.spool.block(c.records.blockOf(record));
            const uint32_t at = uint32_t((e - from) * it::kEntrySize);
            pages::IncrementEntry entry;
            entry.length = block.sourceSize;
            entry.hash = block.hash;
            entry.blockstoreIndex = record;
            // blockNumbers and records line up by index, so each entry pairs a record with its own
            // block number.
            entry.blockNumber = node.blockNumbers[e];
            pages::writeIncrementEntry(MutableByteSpan(page.data() + at, it::kEntrySize), entry);
            m_.entrySpots[file].push_back(EntrySpot{entryPages[p], at});
        }
    }
}

// Each page of the vector is followed by the descriptor pages it lists.
void IndexedLayoutWriter::layoutBlockstore()
{
    const uint64_t leafCount = m_.content().records.leafPageCount();
    std::vector<PageRef> chain;
    std::vector<PageRef> leaves;
    leaves.reserve(size_t(leafCount));
    // Written as do-while so that a blockstore with no leaves still gets one vector page to serve
    // as its reference.
    do {
        chain.push_back(m_.allocate());
        // Each vector page is followed by the leaves it lists, up to that page's capacity. For
        // example, with capacity 510 and 600 leaves, the order is page 0, leaves 0–509, page 1,
        // then leaves 510–599.
        const uint64_t end = std::min<uint64_t>(leafCount, leaves.size() + pages::vectorPageCapacity(chain.size() - 1));
        while (leaves.size() < end) {
            leaves.push_back(m_.allocate());
            // Only the leaf's number is recorded here. Its descriptor bytes are produced later
            // through encodeBlockstorePage.
            m_.addBlockstorePage(leaves.back(), leaves.size() - 1);
        }
    } while (leaves.size() < leafCount);
    writeVector(chain, leaves);
    // The vector's root page is what the blockstore reference points to.
    m_.blockstoreRef = chain.front();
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
    // Eight 32-bit words set to all ones give the four 8-byte references the all-ones value that
    // marks them absent.
    for (uint32_t i = 0; i < 2 * kPropertyRefCount; ++i)
        slot.setU32le(kPropertyRefs + 4 * i, 0xFFFFFFFF);
}

} // namespace orvane::testing
