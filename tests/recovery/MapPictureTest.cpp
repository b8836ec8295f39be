// The data map drawn as a picture: what the survey marks from a container's
// blockstore and from a finished scan, and the PNG the picture writes, read
// back through libpng. Containers from the builder; a real one in place.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <set>
#include <sys/stat.h>

#include "BitmapFont.h"
#include "DataMap.h"
#include "DataMapPage.h"
#include "DataMapStyle.h"
#include "DataMapSurvey.h"
#include "DecodedPng.h"
#include "MapPicture.h"
#include "MetadataScan.h"
#include "PngWriter.h"
#include "TestContainers.h"

using namespace orvane;
using orvane::testing::ContainerBuilder;
using orvane::testing::DecodedPng;
using orvane::testing::ScratchContainer;
using orvane::testing::TempDir;

namespace {

// Cells of the data map are one MiB each, as the >> 20 shifts below assume; kMiB rounds a byte
// size up to whole cells.
constexpr uint64_t kMiB = 1048576;

// Blends a key colour over the picture's ground and drops its alpha, giving the RGB a decoded PNG
// pixel holds. For example, green 200 at alpha 100 over a white ground gives 200 × 100 / 255 + 255
// × 155 / 255 ≈ 78 + 155 = 233, and red 0 gives 155.
DecodedPng::Rgb shown(const MapColour& colour)
{
    const MapColour c = colour.Over(MapPicture::kGround);
    return {c.r, c.g, c.b};
}

// The colour inside a cell of each entry of the key, by entry.
std::map<DecodedPng::Rgb, size_t> insideColours()
{
    // Keyed by the shown RGB, so a pixel read from the PNG finds its entry directly; if two
    // entries shared a brush colour, the later index would replace the earlier one here.
    std::map<DecodedPng::Rgb, size_t> colours;
    for (size_t i = 0; i < DataMapStyle::Legend().size(); ++i)
        colours[shown(DataMapStyle::Legend()[i].style.brush)] = i;
    return colours;
}

// Returns an empty string on success and the writer's error otherwise. Rows are drawn top to
// bottom into one reused buffer of 3 bytes per pixel, and each row is written before the next is
// drawn.
std::string writePng(const MapPicture& picture, const std::string& path)
{
    PngWriter png;
    std::vector<uint8_t> row(size_t(picture.Width()) * 3);
    if (!png.Open(path, picture.Width(), picture.Height()))
        return png.error();
    for (uint32_t y = 0; y < picture.Height(); ++y) {
        picture.DrawRow(y, row.data());
        if (!png.WriteRow(row.data()))
            return png.error();
    }
    return png.Finish() ? "" : png.error();
}

// Entry of the key shown inside each cell of the decoded picture; npos for a colour of none.
std::vector<size_t> cellEntries(const MapPicture& picture, const DecodedPng& png)
{
    const auto colours = insideColours();
    std::vector<size_t> entries;
    for (uint64_t i = 0; i < picture.Cells(); ++i) {
        // Samples one pixel, 3 right of and 5 below each cell's corner (CellX, CellY), and takes
        // it as the cell's inside colour, then maps that colour back to a key entry.
        const auto found = colours.find(png.at(picture.CellX(i) + 3, uint32_t(picture.CellY(i)) + 5));
        entries.push_back(found == colours.end() ? std::string::npos : found->second);
    }
    return entries;
}

// Linear search of the key by its text. It returns npos when no entry has that text, and then the
// comparisons below fail rather than match.
size_t entryNamed(const std::string& text)
{
    for (size_t i = 0; i < DataMapStyle::Legend().size(); ++i)
        if (text == DataMapStyle::Legend()[i].text)
            return i;
    return std::string::npos;
}

// Every entry's cell colour appears in the key below the map.
void expectKeyColours(const MapPicture& picture, const DecodedPng& png)
{
    std::set<DecodedPng::Rgb> seen;
    // Gathers every colour at or below LegendTop, so the key region alone must show each entry's
    // brush, its pen and the ink of its words.
    for (uint32_t y = picture.LegendTop(); y < png.height; ++y)
        for (uint32_t x = 0; x < png.width; ++x)
            seen.insert(png.at(x, y));
    for (const MapLegendItem& item : DataMapStyle::Legend()) {
        EXPECT_TRUE(seen.count(shown(item.style.brush))) << item.text;
        EXPECT_TRUE(seen.count(shown(item.style.pen))) << item.text;
    }
    EXPECT_TRUE(seen.count(shown(MapPicture::kInk))) << "the key's words";
}

} // namespace

TEST(DataMapStyle, TheLaterBitWinsTheCellsColour)
{
    const struct {
        uint8_t byte;
        const char* entry;
    } cases[] = {
        {0x00, "Not read"},         {0x01, "Scanned"},    {0x41, "Data block"}, {0x61, "Blockstore metadata"},
        {0x49, "Bank header"},      {0x08, "Bank header"}, {0x40, "Data block"}, {0x80, "Not read"},
    };
    // The cases show that a byte with several bits maps to one entry. 0x41 alone gives Data block
    // but 0x49 gives Bank header, as 0x08 alone does. 0x61 gives Blockstore metadata, and 0x80
    // alone stays Not read, like 0x00.
    for (const auto& c : cases)
        EXPECT_EQ(DataMapStyle::EntryOf(c.byte), entryNamed(c.entry)) << int(c.byte);
    // Data drawn at alpha 100 over white.
    EXPECT_TRUE(shown({0, 200, 0, 100}) == (DecodedPng::Rgb{155, 233, 155}));
}

TEST(BitmapFont, EveryPrintableCharacterHasAGlyphOfItsOwn)
{
    std::set<std::vector<bool>> glyphs;
    // Runs over 33 to 126, every printable ASCII character but the space. Each must light at least
    // one pixel, and no two may share a bitmap; the set's insert fails on a repeat.
    for (char c = 33; c < 127; ++c) {
        std::vector<bool> bits;
        for (int y = 0; y < BitmapFont::kGlyphHeight; ++y)
            for (int x = 0; x < BitmapFont::kGlyphWidth; ++x)
                bits.push_back(BitmapFont::Pixel(c, x, y));
        EXPECT_NE(std::count(bits.begin(), bits.end(), true), 0) << c;
        EXPECT_TRUE(glyphs.insert(bits).second) << "the glyph of '" << c << "' is another's";
    }
    EXPECT_FALSE(BitmapFont::Pixel(' ', 2, 3));
    EXPECT_TRUE(BitmapFont::Pixel('\x01', 0, 0)) << "a byte outside ASCII shows as a box";
    EXPECT_EQ(BitmapFont::TextWidth("ab", 2), 22);
}

TEST(MapPicture, ShowsEveryBlockOfABuiltContainerAsDataAndItsKey)
{
    ScratchContainer scratch;
    ContainerBuilder builder;
    // 20 MiB and 5 bytes of noise, enough that the blocks spread over at least 20 cells, as
    // asserted further down.
    builder.addFile("disk.img", 5, orvane::testing::NoiseData(20 * kMiB + 5, 3));
    builder.addFreedBlockstoreRecords(2);
    const orvane::testing::BuiltContainer built = scratch.write(builder);
    ASSERT_EQ(scratch.open().result.outcome, OpeningOutcome::Opened);
    BackupStorage& storage = scratch.storage;
    EXPECT_EQ(DataMapSurvey::MarkStoredBlocks(storage), 21u) << "the freed entries are no blocks";

    // Asks for 16 columns; the grid then holds ceil(cells / 16) rows, which the height checks
    // below rely on.
    const MapPicture picture(storage.GetDataMap(), storage.GetContainerSize(), "backup.vbk", 16);
    // For example, a size of 21 MiB and 1 byte gives (22020097 + 1048575) / 1048576 = 22 cells.
    EXPECT_EQ(picture.Cells(), (built.size + kMiB - 1) / kMiB) << "the file's last, partial MiB has a cell";
    const std::string path = scratch.dir.file("map.png");
    ASSERT_EQ(writePng(picture, path), "");
    const DecodedPng png = DecodedPng::Read(path);
    ASSERT_TRUE(png.ok) << png.error;
    EXPECT_EQ(png.width, picture.Width());
    EXPECT_EQ(png.height, picture.Height());
    EXPECT_GE(png.width, 16u * 10 - 2);
    EXPECT_GE(png.height, picture.LegendTop() + 14u);
    // The grid's height is ceil(cells / 16) rows at 14 pixels each, less 2, plus 8: 22 cells give
    // 2 rows, so 28 − 2 + 8 = 34.
    EXPECT_EQ(picture.LegendTop() - picture.GridTop(), (picture.Cells() + 15) / 16 * 14 - 2 + 8);

    // The cells the blocks' bytes lie in show data; below the first block lie
    // the header, the slots and the banks: read by the opening or not read.
    std::set<uint64_t> blockCells;
    uint64_t firstBlock = UINT64_MAX;
    // Skips freed records and collects every cell a block's allocated bytes touch. A block at
    // 0x1FF000 of 0x2000 bytes ends at 0x200FFF, so it covers cells 1 and 2.
    storage.ForEachBlockstoreRecord(0, [&](const BlockRecord& r) {
        if (r.isFreed())
            return;
        firstBlock = std::min(firstBlock, r.offset());
        for (uint64_t cell = r.offset() >> 20; cell <= (r.offset() + r.allocatedSize() - 1) >> 20; ++cell)
            blockCells.insert(cell);
    });
    ASSERT_GE(blockCells.size(), 20u);
    const std::vector<size_t> entries = cellEntries(picture, png);
    std::map<size_t, uint64_t> counts;
    // The first block's own cell and the cells before it are left unchecked, since what shows
    // there depends on what the opening read.
    for (uint64_t i = 0; i < entries.size(); ++i) {
        ++counts[entries[i]];
        if (blockCells.count(i)) {
            EXPECT_EQ(entries[i], entryNamed("Data block")) << "cell " << i;
        } else if (i > firstBlock >> 20) {
            EXPECT_EQ(entries[i], entryNamed("Not read")) << "cell " << i;
        }
    }
    EXPECT_EQ(counts.count(std::string::npos), 0u) << "every cell shows a colour of the key";

    // Opened again, the blockstore comes from its cache and its pages are not
    // walked; the survey marks them where the walk did.
    BackupStorage again;
    // The same work root lets the second opening find the blockstore cache that the first one
    // left.
    again.SetWorkRoot(scratch.dir.path());
    ASSERT_EQ(orvane::testing::RunOpening(again, scratch.containerPath()).result.outcome, OpeningOutcome::Opened);
    // The survey must mark at least one page and, cell by cell, the same kBlockstorePage bits that
    // the first storage's walk set.
    EXPECT_GE(DataMapSurvey::MarkBlockstorePages(again), 1u);
    for (uint64_t i = 0; i < entries.size(); ++i)
        EXPECT_EQ(bool(again.GetDataMap().At(i) & DataMap::kBlockstorePage),
                  bool(storage.GetDataMap().At(i) & DataMap::kBlockstorePage))
            << "cell " << i;
    EXPECT_GE(counts[entryNamed("Blockstore metadata")], 1u);
    // The metadata cells lie where the banks are.
    for (uint64_t i = 0; i < entries.size(); ++i) {
        // Metadata cells may lie only at or before the first block's cell.
        if (entries[i] == entryNamed("Blockstore metadata")) {
            EXPECT_LE(i, firstBlock >> 20);
        }
    }
    EXPECT_GE(counts[entryNamed("Data block")], blockCells.size());
    // Data-block cells number at least the block cells and at most those plus every cell up to and
    // including the first block's.
    EXPECT_LE(counts[entryNamed("Data block")], blockCells.size() + (firstBlock >> 20) + 1);
    expectKeyColours(picture, png);
}

TEST(MapPicture, AFinishedScanMarksEveryCellScannedAndItsBankHeaders)
{
    ScratchContainer scratch;
    ContainerBuilder builder;
    builder.addFile("disk.img", 5, orvane::testing::NoiseData(6 * kMiB, 4));
    const orvane::testing::BuiltContainer built = scratch.write(builder);
    ASSERT_EQ(scratch.open().result.outcome, OpeningOutcome::Opened);
    EXPECT_FALSE(DataMapSurvey::MarkFinishedScan(scratch.storage)) << "no scan yet";
    ASSERT_EQ(ScanContainer(scratch.storage, TaskContext::Silent()), ScanOutcome::Container);

    // A new opening of the container finds the finished scan in its work folder.
    BackupStorage reopened;
    reopened.SetWorkRoot(scratch.dir.path());
    ASSERT_EQ(orvane::testing::RunOpening(reopened, scratch.containerPath()).result.outcome, OpeningOutcome::Opened);
    // Only the reopened storage is surveyed, so the marks come from what the finished scan left in
    // the work folder, not from the first storage's map.
    ASSERT_TRUE(DataMapSurvey::MarkFinishedScan(reopened));
    const DataMap& map = reopened.GetDataMap();
    std::set<uint64_t> headerCells;
    // Both copies of every bank count; a cell is a header cell if either copy's offset falls in
    // it.
    for (const auto& bank : built.banks) {
        headerCells.insert(bank.primaryOffset >> 20);
        headerCells.insert(bank.secondaryOffset >> 20);
    }
    ASSERT_FALSE(headerCells.empty());
    const MapPicture picture(map, reopened.GetContainerSize(), "backup.vbk", 8);
    const std::string path = scratch.dir.file("scan.png");
    ASSERT_EQ(writePng(picture, path), "");
    const DecodedPng png = DecodedPng::Read(path);
    ASSERT_TRUE(png.ok) << png.error;
    const std::vector<size_t> entries = cellEntries(picture, png);
    for (uint64_t i = 0; i < picture.Cells(); ++i) {
        EXPECT_TRUE(map.At(i) & DataMap::kScanned) << "cell " << i;
        // Bank header must show in exactly the header cells, and since every cell is scanned, none
        // may show Not read.
        EXPECT_EQ(entries[i] == entryNamed("Bank header"), headerCells.count(i) == 1) << "cell " << i;
        EXPECT_NE(entries[i], entryNamed("Not read")) << "cell " << i;
    }
}

TEST(MapPicture, AnEmptyMapDrawsTheKeyAlone)
{
    DataMap map;
    // A size of 0 at 128 columns gives no cells, so the key begins where the grid would, and
    // drawing each row must still work.
    const MapPicture picture(map, 0, "none", 128);
    EXPECT_EQ(picture.Cells(), 0u);
    EXPECT_EQ(picture.LegendTop(), picture.GridTop());
    std::vector<uint8_t> row(size_t(picture.Width()) * 3);
    for (uint32_t y = 0; y < picture.Height(); ++y)
        picture.DrawRow(y, row.data());
    EXPECT_GT(picture.Height(), picture.LegendTop());
}

// A map too long for a readable picture at the asked width gets wider rows.
TEST(MapPicture, ALongMapWidensItsRowsToStayReadable)
{
    DataMap map;
    // 80,000,000 MiB at 128 columns would need 625,000 rows. The test expects the picture to keep
    // within kMaxHeight by taking more than 128 columns.
    const MapPicture picture(map, uint64_t(80000000) << 20, "big", 128);   // 80 million MiB: 76 TiB
    EXPECT_LE(picture.Height(), MapPicture::kMaxHeight);
    EXPECT_GT(picture.Columns(), 128u);
    // (LegendTop − GridTop) / 14 + 1 counts the grid's rows from its height at the 14-pixel pitch,
    // and columns times rows must cover every cell.
    EXPECT_GE(uint64_t(picture.Columns()) * ((picture.LegendTop() - picture.GridTop()) / 14 + 1), picture.Cells());
}

TEST(PngWriter, FailuresSayWhyAndLeaveNoFile)
{
    TempDir dir;
    {
        PngWriter png;
        // A path inside a folder that does not exist fails at Open, and the system's error text
        // appears in the message.
        EXPECT_FALSE(png.Open(dir.file("missing/folder/map.png"), 10, 10));
        EXPECT_NE(png.error().find("No such file or directory"), std::string::npos) << png.error();
    }
    {
        PngWriter png;
        EXPECT_FALSE(png.Open(dir.file("zero.png"), 0, 10));
        EXPECT_FALSE(png.error().empty());
    }
    {
        PngWriter png;
        const std::string path = dir.file("short.png");
        // Finish after 1 of 3 rows fails, reports how many rows were written and deletes the
        // partial file.
        ASSERT_TRUE(png.Open(path, 4, 3));
        const std::vector<uint8_t> row(12, 0x80);
        ASSERT_TRUE(png.WriteRow(row.data()));
        EXPECT_FALSE(png.Finish());
        EXPECT_EQ(png.error(), "1 of 3 rows written");
        struct stat st {};
        EXPECT_NE(::stat(path.c_str(), &st), 0) << "the unfinished file is removed";
    }
}

TEST(MapPicture, ARealContainerShowsItsStoredBlocksAsData)
{
    TempDir dir;
    // The sample is unpacked into the scratch folder; when the shared data lacks it, the test is
    // skipped, not failed.
    const std::string path = orvane::testing::UnpackedTestdataFile("test9.vbk.gz", dir);
    if (path.empty())
        GTEST_SKIP() << "test9.vbk.gz is not in the shared test data";
    BackupStorage storage;
    storage.SetWorkRoot(dir.path());
    ASSERT_EQ(orvane::testing::RunOpening(storage, path).result.outcome, OpeningOutcome::Opened);
    const uint64_t blocks = DataMapSurvey::MarkStoredBlocks(storage);
    EXPECT_GT(blocks, 0u);
    const MapPicture picture(storage.GetDataMap(), storage.GetContainerSize(), "test9.vbk", 64);
    // 31604736 bytes are 30 MiB and 147456 bytes, so the map has 31 cells.
    EXPECT_EQ(picture.Cells(), (31604736 + kMiB - 1) / kMiB);
    ASSERT_EQ(writePng(picture, dir.file("map.png")), "");
    const DecodedPng png = DecodedPng::Read(dir.file("map.png"));
    ASSERT_TRUE(png.ok) << png.error;
    const std::vector<size_t> entries = cellEntries(picture, png);
    const auto data = std::count(entries.begin(), entries.end(), entryNamed("Data block"));
    EXPECT_GE(uint64_t(data), 1u);
    EXPECT_EQ(std::count(entries.begin(), entries.end(), std::string::npos), 0);
    expectKeyColours(picture, png);
}

// Every two colours of the key stay apart for readers with protanopia,
// deuteranopia or tritanopia (Machado, Oliveira and Fernandes' simulation at
// full severity, on linear RGB), as for everyone else.
TEST(DataMapStyle, TheKeysColoursStayApartUnderColourBlindness)
{
    using Matrix = std::array<std::array<double, 3>, 3>;
    const std::vector<std::pair<const char*, Matrix>> visions = {
        {"normal", {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}},
        {"protanopia", {{{0.152286, 1.052583, -0.204868}, {0.114503, 0.786281, 0.099216}, {-0.003882, -0.048116, 1.051998}}}},
        {"deuteranopia", {{{0.367322, 0.860646, -0.227968}, {0.280085, 0.672501, 0.047413}, {-0.011820, 0.042940, 0.968881}}}},
        {"tritanopia", {{{1.255528, -0.076749, -0.178779}, {-0.078411, 0.930809, 0.147602}, {0.004733, 0.691367, 0.303900}}}},
    };
    // Converts a sRGB channel on 0..255 to linear light on 0..1; 0.04045 is where the curve's
    // linear part gives way to its power part.
    const auto linear = [](double c) {
        c /= 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    // Converts back to 0..255 sRGB. The clamp keeps sums that the matrices push below 0 or above 1
    // inside the curve's domain, since several rows have negative weights.
    const auto gamma = [](double c) {
        c = std::clamp(c, 0.0, 1.0);
        return 255.0 * (c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1 / 2.4) - 0.055);
    };
    // Each brush is blended over the ground first, so it is compared as drawn, then multiplied by
    // the vision's matrix in linear light.
    const auto seen = [&](const MapColour& colour, const Matrix& m) {
        const MapColour c = colour.Over(MapPicture::kGround);
        const double in[3] = {linear(c.r), linear(c.g), linear(c.b)};
        std::array<double, 3> out{};
        for (int i = 0; i < 3; ++i)
            out[i] = gamma(m[i][0] * in[0] + m[i][1] * in[1] + m[i][2] * in[2]);
        return out;
    };
    const std::vector<MapLegendItem>& key = DataMapStyle::Legend();
    // Every unordered pair of entries, under every vision including the identity, must lie more
    // than 60 apart as Euclidean distance on the 0..255 RGB cube.
    for (const auto& [vision, matrix] : visions)
        for (size_t a = 0; a < key.size(); ++a)
            for (size_t b = a + 1; b < key.size(); ++b) {
                const auto x = seen(key[a].style.brush, matrix), y = seen(key[b].style.brush, matrix);
                const double distance = std::sqrt(std::pow(x[0] - y[0], 2) + std::pow(x[1] - y[1], 2) + std::pow(x[2] - y[2], 2));
                EXPECT_GT(distance, 60.0) << vision << ": " << key[a].text << " and " << key[b].text;
            }
}

// The window's map covers the file's last partial MiB with a cell of its
// own, and draws a map that fits with room to spare at the largest scale at
// which all its cells still fit.
TEST(DataMapPage, CellsCoverTheLastPartialMiBAndSmallMapsAreDrawnLarger)
{
    const struct {
        uint64_t size;
        uint64_t cells;
    } sizes[] = {{0, 0}, {100000, 1}, {1048576, 1}, {1048577, 2}, {3 * 1048576 + 5, 4}};
    for (const auto& c : sizes) {
        DataMap map;
        // Allocate takes a byte size and the cell count rounds it up to whole MiB, so 1048577
        // bytes need 2 cells and 0 bytes need none.
        map.Allocate(c.size);
        EXPECT_EQ(map.CellCount(), c.cells) << c.size;
    }
    // 600 x 300: 60 columns by 20 rows at scale 1; whole rows only above it:
    // 30 by 9 at scale 2, 20 by 6 at scale 3.
    const struct {
        uint64_t length;
        int scale;
    } scales[] = {{0, 1}, {1, DataMapPage::kMaxScale}, {120, 3}, {121, 2}, {270, 2}, {271, 1}, {5000, 1}};
    // 120 = 20 × 6 cells fill scale 3 exactly, and 121 falls to 2; 270 = 30 × 9 cells fill scale
    // 2, and 271 falls to 1. An empty map stays at 1, while a single cell gets kMaxScale.
    for (const auto& c : scales)
        EXPECT_EQ(DataMapPage::ScaleToFill(c.length, 600, 300), c.scale) << c.length;
}
