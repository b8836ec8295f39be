#include "DiskSignature.h"

namespace orvane {

namespace {

using namespace disk_signature;

// Four ASCII characters as the little-endian u32 they read as on disk.
constexpr uint32_t magic(const char (&text)[5])
{
    return uint32_t(uint8_t(text[0])) | (uint32_t(uint8_t(text[1])) << 8) | (uint32_t(uint8_t(text[2])) << 16)
        | (uint32_t(uint8_t(text[3])) << 24);
}

// A kind holds when the u16 or u32 at `offset` has `value`.
struct Mark {
    DiskSignatureKind kind;
    size_t offset;
    size_t width;   // 2 or 4 bytes
    uint32_t value;

    bool holdsIn(ByteSpan sector) const
    {
        return (width == 2 ? sector.u16le(offset) : sector.u32le(offset)) == value;
    }
};

// Whole-sector structures: the first that holds is the only kind reported.
constexpr Mark kBootMarks[] = {
    {DiskSignatureKind::NtfsBootSector, kNtfsOemId, 4, magic("NTFS")},
    {DiskSignatureKind::LegacyBootSector, kBootSignature, 2, kBootSignatureValue},
    {DiskSignatureKind::GptHeader, kRecordMagic, 4, magic("EFI ")},
};

// Records: every one that holds is reported, in this order.
constexpr Mark kRecordMarks[] = {
    {DiskSignatureKind::NtfsIndex, kRecordMagic, 4, magic("INDX")},
    {DiskSignatureKind::MarvellModule, kRecordMagic, 4, magic("ROYL")},
    {DiskSignatureKind::ExtSuperblock, kExtMagic, 2, kExtMagicValue},
    {DiskSignatureKind::NtfsFileRecord, kRecordMagic, 4, magic("FILE")},
};

} // namespace

std::vector<DiskSignatureKind> DiskSignatureOf(ByteSpan sector)
{
    if (sector.size() < kSectorBytes)
        return {};
    for (const Mark& boot : kBootMarks)
        if (boot.holdsIn(sector))
            return {boot.kind};
    std::vector<DiskSignatureKind> found;
    for (const Mark& record : kRecordMarks)
        if (record.holdsIn(sector))
            found.push_back(record.kind);
    return found;
}

} // namespace orvane
