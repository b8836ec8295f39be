#include "PageBytes.h"

#include <algorithm>

#include "ByteSpan.h"
#include "ContainerFormat.h"

namespace orvane::testing {

using namespace orvane::format;

std::array<uint8_t, 16> SeedHash(uint8_t seed)
{
    std::array<uint8_t, 16> hash{};
    for (int h = 0; h < 16; ++h)
        hash[size_t(h)] = uint8_t(seed + h);
    return hash;
}

std::vector<uint8_t> DirectoryPage(const std::vector<DirItem>& items)
{
    std::vector<uint8_t> page(kPageSize, 0);
    MutableByteSpan out(page.data(), page.size());
    for (size_t i = 0; i < items.size() && i < directory::kItemsPerPage; ++i) {
        const size_t at = i * directory::kItemSize;
        const DirItem& item = items[i];
        out.setU32le(at + directory::kType, item.type);
        out.setU32le(at + directory::kNameLength, uint32_t(item.name.size()));
        out.setBytes(at + directory::kName, item.name.data(), std::min<size_t>(item.name.size(), directory::kNameCapacity));
        if (item.type == directory::kTypeFolder) {
            out.setU32le(at + directory::kChildrenPage, item.reference.page);
            out.setU32le(at + directory::kChildrenBank, item.reference.bank);
        } else {
            out.setU32le(at + directory::kTablePage, item.reference.page);
            out.setU32le(at + directory::kTableBank, item.reference.bank);
        }
        out.setU64le(at + directory::kSize, item.size);
    }
    return page;
}

std::vector<uint8_t> ChainPage(orvane::PageRef next, const std::vector<uint8_t>& entries)
{
    constexpr size_t kEntriesStart = 8;
    std::vector<uint8_t> page(kPageSize, 0);
    MutableByteSpan out(page.data(), page.size());
    out.setU32le(page_ref::kPage, next.page);
    out.setU32le(page_ref::kBank, next.bank);
    out.setBytes(kEntriesStart, entries.data(), std::min(entries.size(), page.size() - kEntriesStart));
    return page;
}

static void putRefs(MutableByteSpan out, size_t from, const std::vector<orvane::PageRef>& refs)
{
    size_t at = from;
    for (const orvane::PageRef& ref : refs) {
        out.setU32le(at, ref.page);
        out.setU32le(at + 4, ref.bank);
        at += page_ref::kSize;
    }
    if (at + page_ref::kSize <= kPageSize) {
        out.setU32le(at, page_ref::kEndPage);
        out.setU32le(at + 4, page_ref::kEndPage);
    }
}

std::vector<uint8_t> IndexPage(const std::vector<orvane::PageRef>& refs)
{
    std::vector<uint8_t> page(kPageSize, 0);
    MutableByteSpan out(page.data(), page.size());
    out.setU32le(0, index_page::kMarker);
    out.setU32le(4, index_page::kMarker);
    putRefs(out, index_page::kListStart, refs);
    return page;
}

std::vector<uint8_t> ChainedPage(orvane::PageRef next, uint32_t ownPage, const std::vector<orvane::PageRef>& refs)
{
    std::vector<uint8_t> page(kPageSize, 0);
    MutableByteSpan out(page.data(), page.size());
    out.setU32le(0, next.page);
    out.setU32le(4, next.bank);
    out.setU32le(8, ownPage);
    putRefs(out, 16, refs);
    return page;
}

std::vector<uint8_t> BlockstorePage(const std::vector<Descriptor>& descriptors)
{
    std::vector<uint8_t> page(kPageSize, 0);
    MutableByteSpan out(page.data(), page.size());
    for (size_t i = 0; i < descriptors.size() && i < block_descriptor::kPerPage; ++i) {
        const size_t at = i * block_descriptor::kSize;
        const Descriptor& d = descriptors[i];
        out.setU8(at + block_descriptor::kKind, d.kind);
        out.setU64le(at + block_descriptor::kOffset, d.offset);
        out.setU32le(at + block_descriptor::kAllocatedSize, d.allocated);
        const auto hash = SeedHash(d.hashSeed);
        out.setBytes(at + block_descriptor::kHash, hash.data(), hash.size());
        out.setU8(at + block_descriptor::kCompression, d.compression);
        out.setU32le(at + block_descriptor::kCompressedSize, d.compressed);
        out.setU32le(at + block_descriptor::kSourceSize, d.source);
    }
    return page;
}

std::vector<uint8_t> DescriptorPage(const std::vector<orvane::PageRef>& tables)
{
    std::vector<uint8_t> page(kPageSize, 0);
    MutableByteSpan out(page.data(), page.size());
    for (size_t i = 0; i < tables.size() && i < file_table::kDescriptorsPerPage; ++i) {
        const size_t at = i * file_table::kDescriptorSize;
        out.setU32le(at + file_table::kDescriptorTablePage, tables[i].page);
        out.setU32le(at + file_table::kDescriptorTableBank, tables[i].bank);
        if (at + file_table::kDescriptorEntries + 8 <= kPageSize)
            out.setU64le(at + file_table::kDescriptorEntries, file_table::kEntriesPerTable);
    }
    return page;
}

std::vector<uint8_t> BlockTablePage(const std::vector<Entry>& entries)
{
    std::vector<uint8_t> page(kPageSize, 0);
    MutableByteSpan out(page.data(), page.size());
    for (size_t i = 0; i < entries.size() && i < file_table::kEntriesPerPage; ++i) {
        const size_t at = i * file_table::kEntrySize;
        out.setU32le(at + file_table::kEntryLength, entries[i].length);
        out.setU8(at + file_table::kEntryKind, entries[i].kind);
        const auto hash = SeedHash(entries[i].hashSeed);
        out.setBytes(at + file_table::kEntryHash, hash.data(), hash.size());
        out.setU64le(at + file_table::kEntryBlockstoreIndex, entries[i].blockstoreIndex);
    }
    return page;
}

} // namespace orvane::testing
