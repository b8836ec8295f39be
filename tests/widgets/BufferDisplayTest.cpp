// The hex view: signature labels, cell texts, and what a paint puts where.

#include <QImage>

#include <gtest/gtest.h>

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
constexpr int kLabelBoxX = 628 + 10;

using Writes = std::vector<std::pair<int, std::string>>;

void apply(std::vector<uint8_t>& bytes, const Writes& writes, int base = 0)
{
    for (const auto& [offset, text] : writes)
        std::copy(text.begin(), text.end(), bytes.begin() + base + offset);
}

struct SignatureCase {
    const char* name;
    Writes writes;
    std::vector<std::pair<QString, QColor>> expected;
};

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

TEST(BufferDisplay, SpanShorterThanASectorHasNoLabel)
{
    std::vector<uint8_t> sector(511, 0);
    apply(sector, {{3, "NTFS"}});
    EXPECT_TRUE(BufferDisplay::signatures(orvane::ByteSpan(sector.data(), sector.size())).isEmpty());
}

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
    EXPECT_EQ(BufferDisplay::offsetText(0x100000), "0000100000");
    EXPECT_EQ(BufferDisplay::offsetText(0), "0000000000");
    EXPECT_EQ(BufferDisplay::offsetText(0xABCDEF0123ull), "ABCDEF0123");
    EXPECT_EQ(BufferDisplay::hexText(0x0A), "0A");
    EXPECT_EQ(BufferDisplay::hexText(0xFF), "FF");

    struct Char { uint8_t byte; QChar shown; };
    for (const Char& c : {Char{0x00, '.'}, Char{0x0A, '.'}, Char{0x1F, '.'}, Char{0x20, ' '}, Char{'A', 'A'},
                          Char{0x7F, QChar(0x7F)}, Char{0xE9, QChar(0xE9)}, Char{0xFF, QChar(0xFF)}}) {
        EXPECT_EQ(BufferDisplay::textChar(c.byte), c.shown) << int(c.byte);
    }
    EXPECT_EQ(QString(BufferDisplay::textChar(0xE9)), QString::fromUtf8("é"));
}

TEST(BufferDisplay, NullLoadChangesNothing)
{
    const std::vector<uint8_t> bytes(64, 0x41);
    BufferDisplay display;
    display.loadWindow(bytes.data(), int(bytes.size()));
    display.loadWindow(nullptr, 4096);
    EXPECT_EQ(display.dataLength(), 64u);
    EXPECT_EQ(display.windowBytes()[63], 0x41);
}

// Where the first byte's highlight shows, and which colour it has there.
struct HighlightCase {
    quint64 base;
    QColor hexCell;
    QColor textCell;
};

TEST(BufferDisplay, OnlyAbsoluteOffsetZeroIsHighlighted)
{
    const std::vector<uint8_t> bytes(4096, 0);
    for (const HighlightCase& c : {HighlightCase{0, Blend(Qt::white, QColor(0, 0, 255, 30)),
                                                 Blend(Qt::white, QColor(0, 0, 255, 100))},
                                   HighlightCase{0x100000, Qt::white, Qt::white}}) {
        BufferDisplay display;
        display.resize(900, 200);
        display.setBaseOffset(c.base);
        display.loadWindow(bytes.data(), int(bytes.size()));
        const QImage image = RenderWidget(display);
        SCOPED_TRACE(c.base);
        // Left edges of the first hex and text cells, clear of the glyphs.
        EXPECT_TRUE(SameColour(image.pixelColor(103, rowBaseline(0) - 10), c.hexCell));
        EXPECT_TRUE(SameColour(image.pixelColor(500, rowBaseline(0) - 10), c.textCell));
    }
}

TEST(BufferDisplay, SectorLineFollowsTheRowThatEndsASector)
{
    const std::vector<uint8_t> bytes(4096, 0);
    struct Case { quint64 base; int lineAfterRow; };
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
