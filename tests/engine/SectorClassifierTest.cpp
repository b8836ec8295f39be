/*
 * Checks SectorClassifier::Classify against hand-built 512-byte sectors, each zero except for a
 * few little-endian fields. Each case pairs a sector and a reference pair with the kind the
 * classifier must report. All cases run in one loop, and each carries its name into the failure
 * message, so one wrong kind does not hide the others. Together the cases mark where each kind's
 * shape ends, such as the width word of a bank header or sector alignment in a blockstore page.
 */
#include <gtest/gtest.h>

#include <array>
#include <initializer_list>

#include "ByteSpan.h"
#include "SectorClassifier.h"

using namespace orvane;

namespace {

// One field to place in a built sector: its byte offset, its value and its width. Any width other
// than 1 or 2 is written as 4 bytes.
struct Field {
    size_t offset;
    uint32_t value;
    int width;   // 1, 2 or 4 bytes
};

// Returns a zeroed 512-byte sector with each field written little-endian in list order, so where
// fields overlap the later one wins; an empty list yields all zeros.
std::array<uint8_t, 512> sector(std::initializer_list<Field> fields)
{
    std::array<uint8_t, 512> bytes{};
    MutableByteSpan out(bytes.data(), bytes.size());
    for (const Field& f : fields) {
        if (f.width == 1) out.setU8(f.offset, uint8_t(f.value));
        else if (f.width == 2) out.setU16le(f.offset, uint16_t(f.value));
        else out.setU32le(f.offset, f.value);
    }
    return bytes;
}

// One expectation: the sector, the reference pair handed to Classify as its low and high words,
// and the SECTOR_ kind it must return.
struct Case {
    const char* name;
    std::array<uint8_t, 512> bytes;
    uint32_t refLow, refHigh;
    int32_t kind;
};

} // namespace

TEST(SectorClassifier, RecognisesEachKindInTestOrder)
{
    // All ones over four bytes, the word that opens every index case.
    constexpr uint32_t FF = 0xFFFFFFFF;
    // Worked limits from the cases below. A plain blockstore block is accepted at offset 0x1f8c00,
    // which is 0xFC6 sectors of 512, with 45056 bytes allocated (88 sectors); 0x1f8c01 or 45057
    // makes the sector SECTOR_UNKNOWN. The same all-zero sector is a reference match for reference
    // 0,0 but unknown for 1,0. An index whose words at bytes 8 and 12 hold 3 and 9 matches
    // reference 3,9.
    const Case cases[] = {
        {"bank header w=16", sector({{0, 16, 2}, {2, 1, 2}}), 1, 1, SECTOR_BANK_HEADER},
        {"bank header w=8 is not one", sector({{0, 8, 2}, {2, 1, 2}}), 1, 1, SECTOR_UNKNOWN},
        {"bank header w=12 is not one", sector({{0, 12, 2}, {2, 1, 2}}), 1, 1, SECTOR_UNKNOWN},
        {"bank header flags 2 with every page used is not one", sector({{0, 16, 2}, {2, 2, 2}}), 1, 1, SECTOR_UNKNOWN},
        // Real headers whose first pages are free: the allocation map is what counts.
        {"bank with page 1 on free", sector({{0, 32, 2}, {2, 1, 2}, {5, 0x01010101, 4}, {9, 0x01010101, 4}}), 1, 1,
         SECTOR_BANK_HEADER},
        {"lone header, flags 2, pages 8 on free", sector({{0, 64, 2}, {2, 2, 2}, {12, 0x01010101, 4}, {32, 0x01010101, 4}}),
         1, 1, SECTOR_BANK_HEADER},
        {"map byte other than 0 or 1 is not one", sector({{0, 32, 2}, {10, 7, 1}}), 1, 1, SECTOR_UNKNOWN},
        {"compressed block", sector({{0, 0xF800000F, 4}}), 0, 0, SECTOR_COMPRESSED_BLOCK},
        {"file block table, zero bytes 4-15", sector({{0, 0x100000, 4}}), 1, 1, SECTOR_FILE_BLOCK_TABLE},
        {"file block table 512 KiB", sector({{0, 0x80000, 4}, {8, 5, 4}}), 1, 1, SECTOR_FILE_BLOCK_TABLE},
        {"blockstore page", sector({{0, 4, 1}, {0x22, 7, 1}, {4, 9, 1}}), 0, 0, SECTOR_BLOCKSTORE_PAGE},
        // The product's pages may start with a plain block or a freed entry;
        // taken only where a block can be, since 0xFF is common in code.
        {"blockstore page, first block plain", sector({{0, 4, 1}, {1, 1, 4}, {5, 0x1f8c00, 4}, {13, 45056, 4}, {18, 0x9a14297e, 4}, {0x22, 0xFF, 1}}),
         0, 0, SECTOR_BLOCKSTORE_PAGE},
        {"blockstore page, first entry freed", sector({{0, 4, 1}, {5, 0x3dd000, 4}, {13, 28672, 4}}), 0, 0,
         SECTOR_BLOCKSTORE_PAGE},
        {"plain, offset off a sector", sector({{0, 4, 1}, {1, 1, 4}, {5, 0x1f8c01, 4}, {13, 45056, 4}, {0x22, 0xFF, 1}}), 1, 1, SECTOR_UNKNOWN},
        {"plain, allocation off a sector", sector({{0, 4, 1}, {1, 1, 4}, {5, 0x1f8c00, 4}, {13, 45057, 4}, {0x22, 0xFF, 1}}), 1, 1, SECTOR_UNKNOWN},
        {"plain, no user", sector({{0, 4, 1}, {5, 0x1f8c00, 4}, {13, 45056, 4}, {0x22, 0xFF, 1}}), 1, 1, SECTOR_UNKNOWN},
        // Machine code met inside compressed data of a real container.
        {"x86 code", sector({{0, 0xf18b4104, 4}, {4, 0x48d88b49, 4}, {8, 0x8d4c018b, 4}, {12, 0x06e50d0d, 4}, {0x20, 0x00FF0000, 4}}), 1, 1, SECTOR_UNKNOWN},
        {"kind 4, compression 0, in use: not one", sector({{0, 4, 1}, {1, 1, 4}, {13, 28672, 4}}), 0, 0, SECTOR_UNKNOWN},
        {"kind 4, compression 0, hash kept: not one", sector({{0, 4, 1}, {13, 28672, 4}, {20, 9, 1}}), 0, 0, SECTOR_UNKNOWN},
        {"a 4 followed by zeros is not one", sector({{0, 4, 1}}), 0, 0, SECTOR_REFERENCE_MATCH},
        {"kind 4, other compression: not one", sector({{0, 4, 1}, {1, 1, 4}, {0x22, 2, 1}}), 1, 1, SECTOR_UNKNOWN},
        {"index list", sector({{0, FF, 4}, {8, 3, 4}, {16, 4, 4}, {24, 5, 4}}), 0, 0, SECTOR_INDEX_LIST},
        {"index single", sector({{0, FF, 4}, {8, 3, 4}, {16, 4, 4}, {24, FF, 4}}), 0, 0, SECTOR_INDEX_SINGLE},
        {"index with +16 FF is a MiB marker", sector({{0, FF, 4}, {8, 0x100000, 4}, {16, FF, 4}}), 0, 0, SECTOR_MIB_MARKER},
        {"index with +16 FF otherwise unknown", sector({{0, FF, 4}, {8, 3, 4}, {16, FF, 4}}), 0, 0, SECTOR_UNKNOWN},
        {"index with +16 FF names itself", sector({{0, FF, 4}, {8, 3, 4}, {12, 9, 4}, {16, FF, 4}}), 3, 9, SECTOR_REFERENCE_MATCH},
        {"directory type 1", sector({{0, 1, 4}, {4, 7, 4}}), 0, 0, SECTOR_DIRECTORY},
        {"directory type 3", sector({{0, 3, 4}, {4, 7, 4}}), 0, 0, SECTOR_DIRECTORY},
        {"MiB marker", sector({{0, 9, 4}, {8, 0x100000, 4}}), 0, 0, SECTOR_MIB_MARKER},
        {"all zeros with reference 0", sector({}), 0, 0, SECTOR_REFERENCE_MATCH},
        {"all zeros with another reference", sector({}), 1, 0, SECTOR_UNKNOWN},
    };
    // One classifier object serves every case, so each expectation must also hold on repeated
    // calls to the same object.
    SectorClassifier classifier;
    for (const Case& c : cases)
        EXPECT_EQ(classifier.Classify(c.bytes.data(), c.bytes.size(), c.refLow, c.refHigh), c.kind) << c.name;
}
