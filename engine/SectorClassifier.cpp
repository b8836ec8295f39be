#include "SectorClassifier.h"

#include <algorithm>

#include "ByteSpan.h"
#include "ContainerFormat.h"

namespace orvane {

namespace {

constexpr uint32_t kIndexMarker = format::index_page::kMarker;
constexpr uint32_t kCompressedMagic = format::compressed_block::kMagic;

} // namespace

// A bank header: the bank's page count less two (a multiple of 8 above 8), a
// flags word, then one byte per page, 0 used and 1 free. Only the map's first
// 32 bytes lie within the bytes examined. Flags 2 was seen only on banks with
// free pages; such a header whose map shows none is not taken for one.
bool SectorClassifier::isBankHeader(const uint8_t* buffer)
{
    ByteSpan b(buffer, kBytesExamined);
    const uint16_t pagesMinusTwo = b.u16le(0);
    const uint16_t flags = b.u16le(2);
    if (pagesMinusTwo <= 8 || pagesMinusTwo % 8 != 0 || flags > 2)
        return false;
    const size_t mapped = std::min<size_t>(pagesMinusTwo, kBytesExamined - kAllocationMap);
    bool anyFree = false;
    for (size_t i = 0; i < mapped; ++i) {
        const uint8_t page = b.u8(kAllocationMap + i);
        if (page > 1)
            return false;
        anyFree = anyFree || page == 1;
    }
    return flags <= 1 || anyFree;
}

// A blockstore page as the product writes it: its first 60-byte descriptor is
// of kind 4 (the reading path takes a leaf page by that byte alone). A block
// stored LZ4 (7) is taken as it is. A block stored plain (0xFF) and a freed
// entry (compression, usage and hash all 0) are taken only when the
// descriptor's place is one a block can have: 0xFF is common in code and data,
// and a 4 followed by zeros is not a page. The product places blocks on
// 512-byte boundaries and allocates whole sectors.
bool SectorClassifier::isBlockstorePage(const uint8_t* buffer)
{
    namespace bd = format::block_descriptor;
    ByteSpan b(buffer, kBytesExamined);
    if (b.u8(bd::kKind) != bd::kKindInUse)
        return false;
    const uint8_t compression = b.u8(bd::kCompression);
    if (compression == COMPRESSION_LZ4)
        return true;
    const uint64_t offset = b.u64le(bd::kOffset);
    const uint32_t allocated = b.u32le(bd::kAllocatedSize);
    const bool placed = offset % 512 == 0 && offset < (uint64_t(1) << 48) && allocated != 0 && allocated % 512 == 0
        && allocated <= kLargestAllocation;
    if (!placed)
        return false;
    const uint32_t usage = b.u32le(bd::kUsage);
    if (compression == COMPRESSION_NONE)
        return usage != 0 && usage < (1u << 24);
    if (compression != 0 || usage != 0)
        return false;
    for (size_t i = 0; i < 16; ++i)
        if (b.u8(bd::kHash + i) != 0)
            return false;
    return true;
}

int32_t SectorClassifier::Classify(const uint8_t* buffer, size_t, uint32_t referenceLow, uint32_t referenceHigh) const
{
    ByteSpan b(buffer, kBytesExamined);
    const uint32_t first = b.u32le(0);

    if (isBankHeader(buffer))
        return SECTOR_BANK_HEADER;
    if (first == kCompressedMagic)
        return SECTOR_COMPRESSED_BLOCK;
    if ((first == 0x80000 || first == 0x100000) && b.u8(4) == 0)
        return SECTOR_FILE_BLOCK_TABLE;
    if (isBlockstorePage(buffer))
        return SECTOR_BLOCKSTORE_PAGE;
    if (first == kIndexMarker && b.u32le(8) != kIndexMarker && b.u32le(16) != kIndexMarker)
        return b.u32le(24) == kIndexMarker ? SECTOR_INDEX_SINGLE : SECTOR_INDEX_LIST;
    if (first == 1 || first == 3)
        return SECTOR_DIRECTORY;
    if (b.u32le(8) == 0x100000 && b.u32le(12) == 0)
        return SECTOR_MIB_MARKER;
    if (b.u32le(12) == referenceHigh && b.u32le(8) == referenceLow)
        return SECTOR_REFERENCE_MATCH;
    return SECTOR_UNKNOWN;
}

} // namespace orvane
