// The hex view: signature labels, cell texts, and what a paint puts where.

#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "BufferDisplay.h"
#include "RenderedImage.h"

namespace {

using orvane::testing::Blend;
using orvane::testing::RenderWidget;
using orvane::testing::SameColour;

// Baselines and x positions of the painted rows and columns.
int rowBaseline(int row) { return 42 + 16 * row; }
// Label boxes start at this x. A pixel 2 inside it, 10 above a row's baseline, shows whether a box
// was painted on that row.
constexpr int kLabelBoxX = 628 + 10;

using Writes = std::vector<std::pair<int, std::string>>;

// Writes are copied in order, so a later entry overwrites an earlier one where they overlap. base
// shifts every offset, and callers keep each text inside bytes.
void apply(std::vector<uint8_t>& bytes, const Writes& writes, int base = 0)
{
    for (const auto& [offset, text] : writes)
        std::copy(text.begin(), text.end(), bytes.begin() + base + offset);
}

// The writes go onto a zeroed 512-byte sector. expected lists each label in the order signatures
// returns them, with its box colour.
struct SignatureCase {
    const char* name;
    Writes writes;
    std::vector<std::pair<QString, QColor>> expected;
};

// Makes gtest print the case name rather than the raw bytes when a case fails.
void PrintTo(const SignatureCase& c, std::ostream* os)
{
    *os << c.name;
}

class SignatureTest : public ::testing::TestWithParam<SignatureCase> {};

TEST_P(SignatureTest, LabelsTheSectorAsItsBytesSay)
{
    std::vector<uint8_t> sector(512, 0);
    apply(sector, GetParam().writes);

    const auto found = BufferDisplay::signatures(orvane::ByteSpan(sector.data(), sector.size()));

    // The counts must match before the loop runs, so both indexes stay in range; found.size() is
    // an int, hence the cast.
    ASSERT_EQ(found.size(), int(GetParam().expected.size()));
    for (int i = 0; i < found.size(); ++i) {
        EXPECT_EQ(found[i].label, GetParam().expected[size_t(i)].first);
        EXPECT_EQ(found[i].box, GetParam().expected[size_t(i)].second);
    }
}

const QColor kDarkGray(40, 40, 40);
const QColor kGray(80, 80, 80);
const std::string kMbr("\x55\xAA");
const std::string kExtMagic("\x53\xEF");

// The cases show how labels combine. kMbr at 510 makes a legacy boot sector, or an NTFS one with
// "NTFS" at 3. It wins over "EFI PART" and hides other labels. "EFIX" matches nothing. The ext
// magic counts only in its given byte order. FILE and the ext magic show together, ext first. The
// lambda names each test by its case.
INSTANTIATE_TEST_SUITE_P(Sectors, SignatureTest, ::testing::Values(
    SignatureCase{"Zeros", {}, {}},
    SignatureCase{"NtfsBootSector", {{3, "NTFS"}, {510, kMbr}}, {{"NTFS BOOT SECTOR", kDarkGray}}},
    SignatureCase{"LegacyBootSector", {{510, kMbr}}, {{"LEGACY BOOT SECTOR", kGray}}},
    SignatureCase{"BootSignatureBeforeEfi", {{0, "EFI PART"}, {510, kMbr}}, {{"LEGACY BOOT SECTOR", kGray}}},
    SignatureCase{"GptHeader", {{0, "EFI PART"}}, {{"GPT PARTITION", kGray}}},
    SignatureCase{"EfiNeedsTheSpace", {{0, "EFIX"}}, {}},
    SignatureCase{"NtfsIndex", {{0, "INDX"}}, {{"NTFS INDEX", Qt::magenta}}},
    SignatureCase{"MarvellModule", {{0, "ROYL"}}, {{"MARVELL MODULE", Qt::magenta}}},
    SignatureCase{"ExtSuperblock", {{56, kExtMagic}}, {{"EXT SUPERBLOCK", Qt::magenta}}},
    SignatureCase{"ExtMagicIsLittleEndian", {{56, "\xEF\x53"}}, {}},
    SignatureCase{"FileRecord", {{0, "FILE"}}, {{"NTFS FILE RECORD", Qt::blue}}},
    SignatureCase{"FileRecordAndExtMagicBothShow", {{0, "FILE"}, {56, kExtMagic}},
                  {{"EXT SUPERBLOCK", Qt::magenta}, {"NTFS FILE RECORD", Qt::blue}}},
    SignatureCase{"BootSectorHidesTheOthers", {{0, "INDX"}, {56, kExtMagic}, {510, kMbr}},
                  {{"LEGACY BOOT SECTOR", kGray}}}),
    [](const auto& info) { return std::string(info.param.name); });

// At 511 bytes, one short of a sector, even an NTFS mark gives no label.
TEST(BufferDisplay, SpanShorterThanASectorHasNoLabel)
{
    std::vector<uint8_t> sector(511, 0);
    apply(sector, {{3, "NTFS"}});
    EXPECT_TRUE(BufferDisplay::signatures(orvane::ByteSpan(sector.data(), sector.size())).isEmpty());
}

// kMbr at 766 sits at 510 within the sector starting at 256, so row 256 is labelled. Row 272's
// sector has it at 494 and row 240's puts it past 511. Row 4080 has only 16 bytes left, less than
// a sector.
TEST(BufferDisplay, EachRowIsTestedWithItsOwnFollowingSector)
{
    std::vector<uint8_t> window(4096, 0);
    apply(window, {{3, "NTFS"}, {766, kMbr}});
    BufferDisplay display;
    display.loadWindow(window.data(), int(window.size()));

    struct Row { int p; QString label; };
    for (const Row& row : {Row{0, "NTFS BOOT SECTOR"}, Row{16, ""}, Row{240, ""}, Row{256, "LEGACY BOOT SECTOR"},
                           Row{272, ""}, Row{4080, ""}}) {
        const auto found = display.rowSignatures(row.p);
        SCOPED_TRACE(row.p);
        if (row.label.isEmpty()) {
            EXPECT_TRUE(found.isEmpty());
        } else {
            ASSERT_EQ(found.size(), 1);
            EXPECT_EQ(found[0].label, row.label);
        }
    }
}

TEST(BufferDisplay, CellTexts)
{
    // Offsets print as ten zero-padded uppercase hex digits, and bytes as two.
    EXPECT_EQ(BufferDisplay::offsetText(0x100000), "0000100000");
    EXPECT_EQ(BufferDisplay::offsetText(0), "0000000000");
    EXPECT_EQ(BufferDisplay::offsetText(0xABCDEF0123ull), "ABCDEF0123");
    EXPECT_EQ(BufferDisplay::hexText(0x0A), "0A");
    EXPECT_EQ(BufferDisplay::hexText(0xFF), "FF");

    struct Char { uint8_t byte; QChar shown; };
    // Control bytes 0x00–0x1F and 0x7F–0x9F show as '.', and every other byte shows as the
    // character with its own code point, so 0xE9 shows as é.
    for (const Char& c : {Char{0x00, '.'}, Char{0x0A, '.'}, Char{0x1F, '.'}, Char{0x20, ' '}, Char{'A', 'A'},
                          Char{0x7E, '~'}, Char{0x7F, '.'}, Char{0x80, '.'}, Char{0x9F, '.'}, Char{0xA0, QChar(0xA0)},
                          Char{0xE9, QChar(0xE9)}, Char{0xFF, QChar(0xFF)}}) {
        EXPECT_EQ(BufferDisplay::textChar(c.byte), c.shown) << int(c.byte);
    }
    EXPECT_EQ(QString(BufferDisplay::textChar(0xE9)), QString::fromUtf8("é"));
}

// A null pointer leaves the earlier 64 bytes and their length untouched.
TEST(BufferDisplay, NullLoadChangesNothing)
{
    const std::vector<uint8_t> bytes(64, 0x41);
    BufferDisplay display;
    display.loadWindow(bytes.data(), int(bytes.size()));
    display.loadWindow(nullptr, 4096);
    EXPECT_EQ(display.dataLength(), 64u);
    EXPECT_EQ(display.windowBytes()[63], 0x41);
}

// Which cells of the first row show highlighted, for a selection given in
// printed offsets; nothing is highlighted until something is selected.
struct HighlightCase {
    const char* name;
    // Printed offset of the window's first byte; first and last are printed offsets too.
    quint64 base;
    bool select;
    quint64 first, last;
    std::vector<int> highlighted;   // cells of row 0
};

TEST(BufferDisplay, SelectionIsHighlightedByItsPrintedOffsets)
{
    const std::vector<uint8_t> bytes(4096, 0);
    // Hex cells fill with blue at alpha 30 over white, text cells with blue at alpha 100.
    const QColor hexFill = Blend(Qt::white, QColor(0, 0, 255, 30));
    const QColor textFill = Blend(Qt::white, QColor(0, 0, 255, 100));
    // "starts in the row before": row 0 holds 0x100010–0x10001F, so a selection from 0x100000 to
    // 0x100011 lights cells 0 and 1. "another window": 0x200000 lies past 4096 bytes from
    // 0x100000, so nothing lights.
    const HighlightCase cases[] = {
        {"nothing selected at offset zero", 0, false, 0, 0, {}},
        {"one byte", 0x100000, true, 0x100003, 0x100003, {3}},
        {"given backwards", 0x100000, true, 0x100005, 0x100002, {2, 3, 4, 5}},
        {"starts in the row before", 0x100010, true, 0x100000, 0x100011, {0, 1}},
        {"another window's bytes", 0x100000, true, 0x200000, 0x200010, {}},
    };
    for (const HighlightCase& c : cases) {
        SCOPED_TRACE(c.name);
        BufferDisplay display;
        display.resize(900, 200);
        display.setBaseOffset(c.base);
        if (c.select)
            display.setSelection(c.first, c.last);
        // The selection is set before the load and must still show once the bytes arrive.
        display.loadWindow(bytes.data(), int(bytes.size()));
        const QImage image = RenderWidget(display);
        for (int cell = 0; cell < 16; ++cell) {
            const bool lit = std::find(c.highlighted.begin(), c.highlighted.end(), cell) != c.highlighted.end();
            // Left edges of the hex and text cells, clear of the glyphs.
            EXPECT_TRUE(SameColour(image.pixelColor(103 + 24 * cell, rowBaseline(0) - 10), lit ? hexFill : QColor(Qt::white)))
                << cell;
            EXPECT_TRUE(SameColour(image.pixelColor(500 + 8 * cell, rowBaseline(0) - 10), lit ? textFill : QColor(Qt::white)))
                << cell;
        }
    }
}

TEST(BufferDisplay, PointsMapToTheCellsUnderThem)
{
    BufferDisplay display;
    display.resize(900, 400);
    struct Case { QPoint point; bool nearest; int position; };
    // Hex cells are 24 px apart from x 106, text cells 8 px apart from x 500, and rows 16 px apart
    // from baseline 42. For example (178, 74) is row 2, cell 3, giving 35. With nearest, the
    // header point (300, 10) clamps to row 0 and cell (300−106)/24 = 8. Without it, points outside
    // any cell give −1.
    const Case cases[] = {
        {{106, 40}, false, 0},                    // first hex cell, on its glyph
        {{102, 31}, false, 0},                    // its highlight's top left corner
        {{106 + 24 * 15 + 19, 45}, false, 15},    // last hex cell, bottom right
        {{106 + 24 * 3, 42 + 16 * 2}, false, 35},
        {{500 + 8 * 7 + 3, 42 + 16 * 10}, false, 167},   // text cell
        {{50, 42}, false, -1},                    // the offset column
        {{490, 42}, false, -1},                   // between hex and text
        {{300, 10}, false, -1},                   // the header
        {{50, 42 + 16}, true, 16},                // nearest: the row's first byte
        {{490, 42 + 16}, true, 31},               // nearest: the row's last byte
        {{300, 10}, true, 8},                     // nearest: the first row
    };
    for (const Case& c : cases)
        EXPECT_EQ(display.positionAt(c.point, c.nearest), c.position) << c.point.x() << "," << c.point.y();
    // Row 22's baseline is 394, so its cells end inside 400. Row 23's baseline of 410 lies past
    // the bottom.
    EXPECT_EQ(display.visibleRows(), 23) << "rows whose cells end inside 400 pixels";
}

TEST(BufferDisplay, SectorLineFollowsTheRowThatEndsASector)
{
    const std::vector<uint8_t> bytes(4096, 0);
    struct Case { quint64 base; int lineAfterRow; };
    // From base 0x100000, row 31 ends at 0x1001FF, the last byte before 0x100200. From base
    // 0x100010, row 30 ends at that byte, so the line moves up one row.
    for (const Case& c : {Case{0x100000, 31}, Case{0x100010, 30}}) {
        BufferDisplay display;
        display.resize(900, 620);
        display.setBaseOffset(c.base);
        display.loadWindow(bytes.data(), int(bytes.size()));
        const QImage image = RenderWidget(display);
        SCOPED_TRACE(c.base);
        for (int row = 28; row <= 33; ++row) {
            const QColor expected = row == c.lineAfterRow ? QColor(Qt::gray) : QColor(Qt::white);
            EXPECT_TRUE(SameColour(image.pixelColor(5, rowBaseline(row) + 4), expected)) << row;
        }
    }
}

TEST(BufferDisplay, LabelBoxIsDrawnOnTheMatchingRow)
{
    std::vector<uint8_t> window(4096, 0);
    // kMbr at 766 labels the sector starting at position 256, which is row 16. Its box is drawn in
    // (80, 80, 80) on that row alone.
    apply(window, {{766, kMbr}});
    BufferDisplay display;
    display.resize(900, 400);
    display.loadWindow(window.data(), int(window.size()));
    const QImage image = RenderWidget(display);

    EXPECT_TRUE(SameColour(image.pixelColor(kLabelBoxX + 2, rowBaseline(16) - 10), QColor(80, 80, 80)));
    EXPECT_TRUE(SameColour(image.pixelColor(kLabelBoxX + 2, rowBaseline(15) - 10), Qt::white));
    EXPECT_TRUE(SameColour(image.pixelColor(kLabelBoxX + 2, rowBaseline(0) - 10), Qt::white));
}

} // namespace
