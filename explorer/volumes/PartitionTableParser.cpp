/*
 * Decodes partition-table bytes without reading them or keeping state: the boot signature and the
 * four MBR entries, a GPT header with its bounds and CRC flag, the entry array into
 * PartitionRecords, and a GPT type GUID into a uint16_t code found by searching its printed first
 * field. Codes are named through kTypeNames, and CRCs come from isa-l's reflected gzip CRC-32.
 */
#include "PartitionTableParser.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <isa-l/crc.h>

#include "DiskSignature.h"
#include "NtfsFormat.h"
#include "PartitionTableFormat.h"

namespace orvane {

namespace {

using namespace partition_format;

// Texts searched for in the type GUID's first field, in this order; the
// first field of Linux file-system data, EFI system partition, HFS+, APFS,
// Microsoft basic data, Microsoft reserved and Linux LVM.
struct GuidText {
    const char* text;
    uint16_t code;
};
// The first text found anywhere in the printed field wins, so the order decides when a field
// contains more than one of them.
constexpr GuidText kGuidTexts[] = {
    {"FC63DAF", 131}, {"C12A7328", 239}, {"48465300", 175}, {"7C3457EF", 171}, {"EBD0A0", 235}, {"E3C9E316", 235},
    {"E6D6D379", 142},
};

struct TypeNameOf {
    uint16_t code;
    const char* name;
};
// TypeName answers only the codes listed here, and 7 and 235 share a name.
constexpr TypeNameOf kTypeNames[] = {
    {7, "Microsoft Basic Data"},
    {131, "Linux"},
    {142, "Linux LVM"},
    {235, "Microsoft Basic Data"},
    {238, "EFI System partition"},
    {kLogicalVolumeTypeCode, "LVM logical volume"},
};

// An empty span counts as all zero.
bool allZero(ByteSpan bytes)
{
    return std::all_of(bytes.data(), bytes.data() + bytes.size(), [](uint8_t b) { return b == 0; });
}

std::string entryPlace(uint32_t index)
{
    return "GPT entry " + std::to_string(index);
}

} // namespace

const char* PartitionSchemeName(PartitionScheme scheme)
{
    switch (scheme) {
    case PartitionScheme::Mbr:
        return "mbr";
    case PartitionScheme::MbrLogical:
        return "logical";
    case PartitionScheme::Gpt:
        return "gpt";
    case PartitionScheme::WholeDisk:
        return "whole disk";
    case PartitionScheme::LogicalVolume:
        return "lvm";
    }
    // Reached only for a value outside the enumerators, since each of them returns above.
    return "unknown";
}

bool PartitionTableParser::HasBootSignature(ByteSpan sector)
{
    // The size check comes first so that u16le at byte 510 never reads past a shorter span.
    return sector.size() >= kSectorSize && sector.u16le(mbr::kSignature) == mbr::kSignatureValue;
}

bool PartitionTableParser::IsNtfsBootSector(ByteSpan sector)
{
    return sector.size() >= kSectorSize && ntfs::boot::Holds(sector);
}

bool PartitionTableParser::IsExtSuperblock(ByteSpan superblock)
{
    // Takes the 512 bytes that start at the file system's byte 1024; the magic is read at its
    // offset within them.
    return superblock.size() >= kSectorSize
        && superblock.u16le(disk_signature::kExtMagic) == disk_signature::kExtMagicValue;
}

std::vector<PartitionTableParser::MbrEntry> PartitionTableParser::DecodeMbrEntries(ByteSpan sector)
{
    std::vector<MbrEntry> entries;
    if (!HasBootSignature(sector))
        return entries;
    for (size_t slot = 0; slot < mbr::kEntryCount; ++slot) {
        // Slot 2, for example, is the 16 bytes from 0x1BE + 2 x 16 = 0x1DE.
        const ByteSpan entry = sector.sub(mbr::kFirstEntry + slot * mbr::kEntrySize, mbr::kEntrySize);
        MbrEntry decoded{slot, entry.u8(mbr::kType), entry.u32le(mbr::kFirstLba), entry.u32le(mbr::kSectorCount)};
        // An entry with type 0 but a nonzero count is kept; callers skip it themselves.
        if (decoded.sectorCount != 0)
            entries.push_back(decoded);
    }
    return entries;
}

bool PartitionTableParser::IsExtendedType(uint8_t type)
{
    return type == mbr::kExtendedChs || type == mbr::kExtendedLba || type == mbr::kExtendedLinux;
}

bool PartitionTableParser::DecodeGptHeader(ByteSpan sector, GptHeader& header, std::string& problem)
{
    if (sector.size() < kSectorSize || std::memcmp(sector.data(), gpt::kSignature, gpt::kSignatureSize) != 0) {
        problem = "no \"EFI PART\" signature";
        return false;
    }
    const uint32_t headerSize = sector.u32le(gpt::kHeaderSizeField);
    // The header may not exceed the one sector it is read from, so the CRC copy below stays inside
    // `sector`.
    if (headerSize < gpt::kMinHeaderSize || headerSize > kSectorSize) {
        problem = "header size " + std::to_string(headerSize) + " is not between 92 and 512";
        return false;
    }
    // The fields are stored before the checks below, so `header` is partly filled even when false
    // is returned.
    header.myLba = sector.u64le(gpt::kMyLba);
    header.alternateLba = sector.u64le(gpt::kAlternateLba);
    header.entryArrayLba = sector.u64le(gpt::kEntryArrayLba);
    header.entryCount = sector.u32le(gpt::kEntryCount);
    header.entrySize = sector.u32le(gpt::kEntrySizeField);
    header.entryArrayCrc = sector.u32le(gpt::kEntryArrayCrc);

    // The stored CRC covers the header with its own field read as zero.
    std::vector<uint8_t> copy(sector.data(), sector.data() + headerSize);
    std::fill(copy.begin() + gpt::kHeaderCrc, copy.begin() + gpt::kHeaderCrc + 4, uint8_t(0));
    // A CRC mismatch does not fail decoding: the flag lets the caller try the backup header or
    // read on regardless.
    header.headerCrcMatches = Crc32(ByteSpan(copy.data(), copy.size())) == sector.u32le(gpt::kHeaderCrc);

    // The entry array is read whole: its shape is checked before anything is allocated.
    if (header.entrySize < gpt::kMinEntrySize || header.entrySize % gpt::kMinEntrySize != 0
        || header.entrySize > kMaxGptEntrySize) {
        problem = "entry size " + std::to_string(header.entrySize) + " is not a multiple of 128 up to 4096";
        return false;
    }
    // With both bounds in place the array is at most 1024 x 4096 = 4,194,304 bytes.
    if (header.entryCount > kMaxGptEntries) {
        problem = "entry count " + std::to_string(header.entryCount) + " is above " + std::to_string(kMaxGptEntries);
        return false;
    }
    if (header.entryArrayLba == 0) {
        problem = "the entry array is said to lie at LBA 0";
        return false;
    }
    return true;
}

void PartitionTableParser::DecodeGptEntries(ByteSpan array, const GptHeader& header, size_t limit,
                                            std::vector<PartitionRecord>& records, std::vector<std::string>& problems)
{
    // A short array yields only the entries it holds whole: 1000 bytes of 128-byte entries give 7,
    // however many the header counts; the zero test guards the division.
    const uint32_t fitting = header.entrySize == 0 ? 0 : uint32_t(array.size() / header.entrySize);
    const uint32_t count = std::min(header.entryCount, fitting);
    for (uint32_t i = 0; i < count; ++i) {
        const ByteSpan entry = array.sub(size_t(i) * header.entrySize, header.entrySize);
        const ByteSpan type = entry.sub(gpt::kTypeGuid, gpt::kGuidSize);
        if (allZero(type))
            continue;   // unused: the array may hold used entries after it
        const uint64_t first = entry.u64le(gpt::kEntryFirstLba);
        const uint64_t last = entry.u64le(gpt::kEntryLastLba);
        // A first or last LBA of 0, or a last before the first, cannot describe a partition, so
        // the entry is reported instead of decoded.
        if (first == 0 || last == 0 || last < first) {
            problems.push_back(entryPlace(i) + ": first LBA " + std::to_string(first) + ", last LBA "
                               + std::to_string(last) + " is no partition; skipped");
            continue;
        }
        const uint16_t code = GptTypeCode(type);
        // A type with no known text is dropped without any problem being noted.
        if (code == 0)
            continue;
        // `limit` counts every record in the vector, including those the caller put there before;
        // reaching it stops the rest of the array.
        if (records.size() >= limit) {
            problems.push_back("more than " + std::to_string(limit) + " partitions; " + entryPlace(i)
                               + " and those after it are not listed");
            return;
        }
        PartitionRecord record;
        record.typeCode = code;
        record.firstLba = first;
        record.sizeOrLastLba = last;
        record.holdsLastLba = true;
        record.scheme = PartitionScheme::Gpt;
        records.push_back(record);
    }
}

uint32_t PartitionTableParser::Crc32(ByteSpan bytes)
{
    // Seed 0 gives the plain CRC-32 of the bytes, the value the GPT stores.
    return crc32_gzip_refl(0, bytes.data(), bytes.size());
}

uint16_t PartitionTableParser::GptTypeCode(ByteSpan guid)
{
    // Fewer than four bytes cannot hold the first field.
    if (guid.size() < 4)
        return 0;
    // Eight hex digits plus the terminator; %X prints no leading zeros, so 0x0FC63DAF becomes
    // FC63DAF, matches the first text and gives 131.
    char text[9];
    std::snprintf(text, sizeof text, "%X", guid.u32le(0));
    for (const GuidText& known : kGuidTexts)
        if (std::strstr(text, known.text) != nullptr)
            return known.code;
    return 0;
}

bool PartitionTableParser::TypeName(uint16_t code, std::string& text)
{
    // Linear search, where the first matching code wins.
    for (const TypeNameOf& known : kTypeNames)
        if (known.code == code) {
            text = known.name;
            return true;
        }
    return false;
}

} // namespace orvane
