/*
 * Encodes the metadata pages field by field through ByteSpan setters. For vector pages,
 * vectorListStart decides for each position where the reference list begins. That start sets both
 * the capacity vectorPageCapacity reports and what writeVectorPage puts ahead of the list.
 * vectorPageCount sums those capacities, so a caller can size a chain first and then write each
 * page with its slice of references. writeIndexPage is the one-page case. Directory items, table
 * descriptors and block entries are single records written into a span the caller gives.
 */
#include "MetadataPages.h"

#include <cstring>
#include <stdexcept>

#include "ContainerFormat.h"

namespace orvane::testing::pages {

using namespace format;

namespace {


// Directory item fields the product writes and no reader needs.
constexpr uint32_t kItemProperties = 136;       // PageRef of the item's properties, all ones for none
constexpr uint32_t kItemWord148 = 148;          // u32, stored files
constexpr uint32_t kStoredFileWord148 = 0x1000000;
constexpr uint32_t kItemBlockCount = 160;       // u32, stored files
constexpr uint32_t kItemFileTail = 176;         // 8 bytes of ones, stored files
constexpr uint32_t kItemIncrementTail = 184;    // 8 bytes of ones, incremental disks

using namespace metadata_vector;
// Positions 1, 4, 7 and so on, where position % 3 is 1, begin a group and name the pages after
// them.
constexpr size_t kGroupPages = 3;   // from one page that names itself to the next

void putRef(MutableByteSpan page, size_t at, PageRef ref)
{
    // A PageRef is two little-endian u32 fields, page and bank, at the offsets page_ref gives from
    // `at`.
    page.setU32le(at + page_ref::kPage, ref.page);
    page.setU32le(at + page_ref::kBank, ref.bank);
}

PageRef chainPage(const std::vector<PageRef>& chain, size_t position)
{
    // Positions past the chain give all ones, which marks the last page's next reference and a
    // group's slots for pages the vector does not reach.
    return position < chain.size() ? chain[position] : kEndOfChain;
}

uint32_t vectorListStart(size_t position)
{
    // Position 0 lists from kRootList, positions 1, 4, 7 and so on from kGroupList, and all others
    // from kPlainList.
    if (position == 0)
        return kRootList;
    return position % kGroupPages == 1 ? kGroupList : kPlainList;
}

} // namespace

size_t vectorPageCapacity(size_t position)
{
    return (kPageSize - vectorListStart(position)) / page_ref::kSize;
}

size_t vectorPageCount(size_t count)
{
    size_t pages = 1;
    // Adds each next page's capacity until the references fit. For 600 references, page 0 holds
    // 510 and page 1 brings the total to 1018, so 2 pages; 0 references still take 1 page.
    for (size_t held = vectorPageCapacity(0); held < count; held += vectorPageCapacity(pages++)) {
    }
    return pages;
}

void writeVectorPage(MutableByteSpan page, const std::vector<PageRef>& chain, size_t position, const PageRef* refs,
                     size_t count)
{
    // The check runs before the page is touched, so an oversized list leaves the page as it was.
    if (count > vectorPageCapacity(position))
        throw std::length_error("page " + std::to_string(position) + " of a vector lists at most "
                                + std::to_string(vectorPageCapacity(position)) + " references, not "
                                + std::to_string(count));
    // Filling with 0xFF first makes the unused tail, the unused own slot and any unreached
    // reference read as all ones, so a reader's list ends at page 0xFFFFFFFF.
    std::memset(page.data(), 0xFF, page.size());
    putRef(page, kNext, chainPage(chain, position + 1));
    const uint32_t start = vectorListStart(position);
    // Only page 0 and group pages name themselves; chain.at throws when `position` lies past the
    // chain.
    if (start != kPlainList)
        putRef(page, kOwn, chain.at(position));
    if (start == kGroupList) {
        // A group page's two slots from kRootList name the next two pages, sitting between its own
        // reference and its list at kGroupList.
        putRef(page, kRootList, chainPage(chain, position + 1));
        putRef(page, kRootList + page_ref::kSize, chainPage(chain, position + 2));
    }
    for (size_t i = 0; i < count; ++i)
        putRef(page, start + i * page_ref::kSize, refs[i]);
}

void writeIndexPage(MutableByteSpan page, PageRef own, const PageRef* refs, size_t count)
{
    // An index page is page 0 of a one-page chain: it names itself, its next reference is all
    // ones, and its list starts at kRootList.
    writeVectorPage(page, {own}, 0, refs, count);
}

void writeChainHead(MutableByteSpan page, PageRef next)
{
    // Only the next reference is written; the caller places the entries from byte 8 into the
    // zeroed page.
    putRef(page, kNext, next);
}

void writeDirectoryItem(MutableByteSpan item, const DirectoryItem& entry)
{
    // The name is checked before any byte is written, so an item with a long name is left
    // untouched.
    if (entry.name.size() > directory::kNameCapacity)
        throw std::invalid_argument("name longer than 128 bytes: " + entry.name);
    item.setU32le(directory::kType, entry.type);
    item.setU32le(directory::kNameLength, uint32_t(entry.name.size()));
    item.setBytes(directory::kName, entry.name.data(), entry.name.size());
    item.setU64le(kItemProperties, ~uint64_t(0));
    // A folder stores only its children reference and count. Stored files and incremental disks go
    // on to the word at 148, the table reference, the block count, the size and the all-ones tail.
    if (entry.type == directory::kTypeFolder) {
        item.setU32le(directory::kChildrenPage, entry.ref.page);
        item.setU32le(directory::kChildrenBank, entry.ref.bank);
        item.setU32le(directory::kChildCount, entry.childCount);
        return;
    }
    item.setU32le(kItemWord148, entry.increment ? 0 : kStoredFileWord148);
    item.setU32le(directory::kTablePage, entry.ref.page);
    item.setU32le(directory::kTableBank, entry.ref.bank);
    item.setU32le(kItemBlockCount, entry.blockCount);
    item.setU64le(directory::kSize, entry.size);
    item.setU64le(entry.increment ? kItemIncrementTail : kItemFileTail, ~uint64_t(0));
}

void writeTableDescriptor(MutableByteSpan descriptor, const TableDescriptor& entry)
{
    descriptor.setU32le(file_table::kDescriptorTablePage, entry.table.page);
    descriptor.setU32le(file_table::kDescriptorTableBank, entry.table.bank);
    descriptor.setU64le(file_table::kDescriptorBytes, entry.bytes);
    descriptor.setU64le(file_table::kDescriptorEntries, entry.entries);
}

void writeFileBlockEntry(MutableByteSpan entry, uint32_t length, const Md5::Digest& hash, uint64_t blockstoreIndex)
{
    entry.setU32le(file_table::kEntryLength, length);
    // A data entry has kind 0, and byte 29 is cleared.
    entry.setU8(file_table::kEntryKind, 0);
    entry.setBytes(file_table::kEntryHash, hash.data(), hash.size());
    entry.setU64le(file_table::kEntryBlockstoreIndex, blockstoreIndex);
    entry.setU8(file_table::kEntryByte29, 0);
}

void writeSparseBlockEntry(MutableByteSpan entry, uint32_t length, uint8_t kind, const Md5::Digest& zerosHash)
{
    // Written first as a data entry naming blockstore index 0; then only the kind byte is
    // replaced.
    writeFileBlockEntry(entry, length, zerosHash, 0);
    entry.setU8(file_table::kEntryKind, kind);
}

void writeIncrementEntry(MutableByteSpan entry, const IncrementEntry& value)
{
    entry.setU32le(increment_table::kLength, value.length);
    entry.setU8(increment_table::kType, value.type);
    entry.setBytes(increment_table::kHash, value.hash.data(), value.hash.size());
    entry.setU64le(increment_table::kBlockstoreIndex, value.blockstoreIndex);
    entry.setU64le(increment_table::kBlockNumber, value.blockNumber);
}

} // namespace orvane::testing::pages
