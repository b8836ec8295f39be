/*
 * Lays out the metadata of formats before 12 as chains of pages whose first 8 bytes name the next
 * page. Folders get their page chains reserved here and recorded in folderPages_, and their items
 * are written later into the span directoryItems returns. File tables are written in full while
 * they are laid out, and the page and byte of each entry are recorded in entrySpots.
 * layoutBlockstore only reserves the blockstore chain in blockstorePages_, so it has to run before
 * encodeBlockstorePage fills a page once the block offsets are known.
 */
#include "ChainedLayoutWriter.h"

#include <algorithm>
#include <stdexcept>

#include "ContainerFormat.h"

namespace orvane::testing {

using namespace format;

namespace {

// The room after the 8-byte chain head; each per-page count below is this room divided by one
// entry's size, dropping any remainder.
constexpr uint32_t kEntryRoom = kPageSize - ChainedLayoutWriter::kEntriesStart;
constexpr uint32_t kItemsPerPage = kEntryRoom / directory::kItemSize;              // 21
constexpr uint32_t kDescriptorsPerPage = kEntryRoom / file_table::kDescriptorSize;  // 170
constexpr uint32_t kTableEntriesPerPage = kEntryRoom / file_table::kEntrySize;      // 88

// Slot fields as writers of the chained layout leave them.
constexpr uint32_t kSlotWord48 = 0x48;
// Each PageRef takes two 32-bit words, so writeSlotFields writes six words of ones from here.
constexpr uint32_t kPropertyRefs = 0x4C;        // three PageRefs, all ones when absent
constexpr uint32_t kPropertyRefCount = 3;

constexpr uint8_t kEntryKindSparse = 1;

uint64_t divideRoundingUp(uint64_t value, uint64_t divisor)
{
    // Rounds up; a value of 0 gives 0, and allocateChain still makes one page from that.
    return (value + divisor - 1) / divisor;
}

} // namespace

std::vector<PageRef> ChainedLayoutWriter::allocateChain(uint64_t count, const PageRef* first)
{
    std::vector<PageRef> chain;
    // The first page is always pushed, so a count of 0 still yields a one-page chain, the empty
    // page every vector keeps.
    chain.push_back(first ? *first : m_.allocate());
    while (chain.size() < count)
        chain.push_back(m_.allocate());
    return chain;
}

MutableByteSpan ChainedLayoutWriter::newChainPage(const std::vector<PageRef>& chain, size_t index)
{
    const MutableByteSpan page = m_.newPage(chain[index]);
    // The last page of a chain names kEndOfChain instead of a next page.
    const PageRef next = index + 1 < chain.size() ? chain[index + 1] : pages::kEndOfChain;
    pages::writeChainHead(page, next);
    return MutableByteSpan(page.data() + kEntriesStart, kEntryRoom);
}

void ChainedLayoutWriter::layoutFolder(size_t folder, PageRef first)
{
    const size_t itemCount = m_.content().nodes[folder].children.size();
    // The folder's first page is the one the caller gave, so a folder keeps the reference already
    // handed out for it.
    const std::vector<PageRef> chain = allocateChain(divideRoundingUp(itemCount, kItemsPerPage), &first);
    for (size_t p = 0; p < chain.size(); ++p) {
        const size_t firstItem = p * kItemsPerPage;
        // The inner min keeps the subtraction from wrapping when an empty folder still gets one
        // page; 45 items give pages of 21, 21 and 3.
        const size_t count = std::min<size_t>(kItemsPerPage, itemCount - std::min(itemCount, firstItem));
        const PageRef next = p + 1 < chain.size() ? chain[p + 1] : pages::kEndOfChain;
        // Only recorded here; the item bytes are written later through directoryItems.
        folderPages_.push_back(FolderPage{chain[p], folder, firstItem, count, next});
    }
    // Subfolders are laid out after this folder's own chain has been reserved.
    layoutSubfolders(folder);
}

MutableByteSpan ChainedLayoutWriter::directoryItems(const FolderPage& page)
{
    const MutableByteSpan bytes = m_.newPage(page.ref);
    pages::writeChainHead(bytes, page.next);
    return MutableByteSpan(bytes.data() + kEntriesStart, kEntryRoom);
}

void ChainedLayoutWriter::layoutFileTables(size_t file)
{
    const ContentNode& node = m_.content().nodes[file];
    const uint64_t tables = tableCount(node);
    // The descriptor pages are allocated before any table's pages, and the file's reference names
    // the first of them.
    const std::vector<PageRef> descriptorPages = allocateChain(divideRoundingUp(tables, kDescriptorsPerPage));
    m_.nodeRefs[file] = descriptorPages.front();

    for (size_t d = 0; d < descriptorPages.size(); ++d) {
        const MutableByteSpan descriptors = newChainPage(descriptorPages, d);
        const uint64_t firstTable = d * kDescriptorsPerPage;
        const uint64_t lastTable = std::min<uint64_t>(tables, firstTable + kDescriptorsPerPage);
        for (uint64_t t = firstTable; t < lastTable; ++t) {
            const FileTable table = fileTable(node, t);
            // Each table's chain is allocated and written while its descriptor page is open, so
            // the tables follow the descriptor pages in allocation order.
            const PageRef first = layoutTable(file, table);
            const size_t at = size_t(t - firstTable) * file_table::kDescriptorSize;
            pages::writeTableDescriptor(MutableByteSpan(descriptors.data() + at, file_table::kDescriptorSize),
                                        {first, table.bytes, table.counted});
        }
    }
}

PageRef ChainedLayoutWriter::layoutTable(size_t file, const FileTable& table)
{
    namespace ft = file_table;
    const ContentNode& node = m_.content().nodes[file];
    const uint64_t blockSize = m_.options().blockSize;
    const std::vector<PageRef> chain = allocateChain(divideRoundingUp(table.entries, kTableEntriesPerPage));
    for (size_t p = 0; p < chain.size(); ++p) {
        const MutableByteSpan page = newChainPage(chain, p);
        const uint64_t from = p * kTableEntriesPerPage;
        const uint64_t to = std::min<uint64_t>(table.entries, from + kTableEntriesPerPage);
        for (uint64_t e = from; e < to; ++e) {
            const uint64_t b = table.firstBlock + e;
            const uint32_t at = uint32_t((e - from) * ft::kEntrySize);
            const MutableByteSpan entry(page.data() + at, ft::kEntrySize);
            if (node.records[b] == ContentNode::kSparseBlock) {
                // In the older layout a sparse entry counts a whole block; otherwise it counts the
                // bytes of the file the block covers. With a 4096-byte block and a 10000-byte
                // file, block 2 counts 1808.
                const uint32_t length = m_.options().fullTableEntryCounts
                    ? uint32_t(blockSize)
                    : uint32_t(std::min(blockSize, node.size - b * blockSize));
                pages::writeSparseBlockEntry(entry, length, kEntryKindSparse, zerosHash(length));
            } else {
                // Non-sparse entries point at their blockstore record.
                writeDataEntry(entry, node.records[b]);
            }
            // Entries are recorded in block order, with the byte offset inside the page including
            // the chain head.
            m_.entrySpots[file].push_back(EntrySpot{chain[p], kEntriesStart + at});
        }
    }
    return chain.front();
}

const Md5::Digest& ChainedLayoutWriter::zerosHash(uint32_t length)
{
    // Hashes of zero runs are cached per length. A std::map keeps its elements in place as more
    // are inserted, so the returned reference stays valid.
    auto known = zerosHashes_.find(length);
    if (known == zerosHashes_.end()) {
        const std::vector<uint8_t> zeros(length, 0);
        known = zerosHashes_.emplace(length, Md5::Compute(zeros.data(), zeros.size())).first;
    }
    return known->second;
}

void ChainedLayoutWriter::layoutIncrementTable(size_t file)
{
    // This layout has no incremental disks, so any such file makes the build fail.
    throw std::invalid_argument("incremental disk '" + m_.content().nodes[file].path
                                + "': only the layout of format 12 and later holds incremental disks");
}

void ChainedLayoutWriter::layoutBlockstore()
{
    // No records still give one empty blockstore page, as allocateChain never returns fewer than
    // one.
    blockstorePages_ = allocateChain(m_.content().records.leafPageCount());
    // Each page is registered with its number, which is later passed back to encodeBlockstorePage.
    for (size_t p = 0; p < blockstorePages_.size(); ++p)
        m_.addBlockstorePage(blockstorePages_[p], p);
    m_.blockstoreRef = blockstorePages_.front();
}

void ChainedLayoutWriter::encodeBlockstorePage(uint64_t number, const std::vector<uint64_t>& blockOffsets,
                                               MutableByteSpan page) const
{
    // Only valid after layoutBlockstore has filled blockstorePages_.
    const PageRef next = number + 1 < blockstorePages_.size() ? blockstorePages_[size_t(number + 1)]
                                                              : pages::kEndOfChain;
    pages::writeChainHead(page, next);
    const BuilderContent& c = m_.content();
    // Descriptors go after the chain head, in the same room that bounds 68 descriptors per page.
    c.records.encodeLeafPage(number, c.spool, blockOffsets, MutableByteSpan(page.data() + kEntriesStart, kEntryRoom));
}

void ChainedLayoutWriter::writeSlotFields(MutableByteSpan slot) const
{
    // Word 0x48 is set to 2, and every word of the three property references is all ones.
    slot.setU32le(kSlotWord48, 2);
    for (uint32_t i = 0; i < 2 * kPropertyRefCount; ++i)
        slot.setU32le(kPropertyRefs + 4 * i, 0xFFFFFFFF);
}

} // namespace orvane::testing
