#include "SectorClassifier.h"

#include "ByteSpan.h"

namespace orvane {

namespace {

constexpr uint32_t kIndexMarker = 0xFFFFFFFF;
constexpr uint32_t kCompressedMagic = 0xF800000F;

} // namespace

bool SectorClassifier::isBankHeader(const uint8_t* buffer)
{
    ByteSpan b(buffer, kBytesExamined);
    if (b.u32le(4) != 0 || b.u32le(8) != 0 || b.u32le(12) != 0)
        return false;
    uint16_t pagesMinusTwo = b.u16le(0);
    return pagesMinusTwo > 8 && b.u16le(2) <= 1 && pagesMinusTwo % 8 == 0;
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
    if (b.u8(0x22) == 7 && b.u8(0) == 4)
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
