/*
 * Builds 512-byte sectors that are zero except for byte fields placed at chosen offsets, and
 * checks which signature kinds DiskSignatureOf reports for each. The kinds come back as an ordered
 * list, so one sector can carry several. A boot mark in the last two bytes decides the sector on
 * its own. Magics count only at their exact offsets. A span shorter than a sector yields no kind
 * at all.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "DiskSignature.h"

using orvane::ByteSpan;
using orvane::DiskSignatureKind;
using orvane::DiskSignatureOf;

namespace {

struct Field {
    size_t offset;
    std::vector<uint8_t> bytes;
};

// Zero bytes stay zero wherever no field lands, so each case differs from the empty sector only by
// its listed fields.
std::vector<uint8_t> SectorWith(const std::vector<Field>& fields)
{
    std::vector<uint8_t> sector(512, 0);
    for (const Field& field : fields)
        std::memcpy(sector.data() + field.offset, field.bytes.data(), field.bytes.size());
    return sector;
}

// Copies the characters without the terminating zero, so "FILE" puts exactly four bytes in the
// sector.
std::vector<uint8_t> Text(const char* text) { return std::vector<uint8_t>(text, text + std::strlen(text)); }

} // namespace

TEST(DiskSignature, RecognisesEachKindAndBootSectorsAlone)
{
    const std::vector<uint8_t> bootMark = {0x55, 0xAA};
    const std::vector<uint8_t> extMagic = {0x53, 0xEF};
    struct Case {
        const char* name;
        std::vector<Field> fields;
        std::vector<DiskSignatureKind> kinds;
    };
    // Rules these cases pin down: an NTFS boot sector needs both the eight-byte OEM ID at offset 3
    // and the boot mark at 510, and with the mark alone the sector is a legacy boot sector. The
    // mark also hides a record magic at offset 0. Magics that do not exclude each other are
    // reported together, ext before a file record and after an index. A magic shifted by one byte
    // matches nothing.
    const Case cases[] = {
        {"zeros", {}, {}},
        {"NTFS boot sector", {{3, Text("NTFS    ")}, {510, bootMark}}, {DiskSignatureKind::NtfsBootSector}},
        {"MBR", {{510, bootMark}}, {DiskSignatureKind::LegacyBootSector}},
        {"GPT header", {{0, Text("EFI PART")}}, {DiskSignatureKind::GptHeader}},
        {"boot mark wins over a record magic", {{0, Text("FILE")}, {510, bootMark}}, {DiskSignatureKind::LegacyBootSector}},
        {"NTFS index", {{0, Text("INDX")}}, {DiskSignatureKind::NtfsIndex}},
        {"firmware module", {{0, Text("ROYL")}}, {DiskSignatureKind::MarvellModule}},
        {"ext superblock", {{56, extMagic}}, {DiskSignatureKind::ExtSuperblock}},
        {"NTFS file record", {{0, Text("FILE0")}}, {DiskSignatureKind::NtfsFileRecord}},
        {"index and ext magic together", {{0, Text("INDX")}, {56, extMagic}},
         {DiskSignatureKind::NtfsIndex, DiskSignatureKind::ExtSuperblock}},
        {"ext magic before a file record", {{0, Text("FILE")}, {56, extMagic}},
         {DiskSignatureKind::ExtSuperblock, DiskSignatureKind::NtfsFileRecord}},
        {"record magic one byte late", {{1, Text("INDX")}}, {}},
        {"OEM ID one byte late", {{4, Text("NTFS")}}, {}},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> sector = SectorWith(c.fields);
        // The case name is printed on failure because the loop runs all cases under one test.
        EXPECT_EQ(DiskSignatureOf(ByteSpan(sector.data(), sector.size())), c.kinds) << c.name;
    }
}

// The sector is cut one byte short of 512 and still holds the OEM ID; no kind is reported for it,
// nor for an empty span.
TEST(DiskSignature, ShortSectorHoldsNoKind)
{
    const std::vector<uint8_t> sector = SectorWith({{3, Text("NTFS")}});
    EXPECT_TRUE(DiskSignatureOf(ByteSpan(sector.data(), 511)).empty());
    EXPECT_TRUE(DiskSignatureOf(ByteSpan()).empty());
}
