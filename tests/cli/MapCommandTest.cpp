// orvane-cli map: the data map as a PNG, read back through libpng.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include "CliRunner.h"
#include "DecodedPng.h"
#include "TestContainers.h"

using orvane::testing::ContainerBuilder;
using orvane::testing::DecodedPng;
using orvane::testing::TempDir;

namespace {

// One MiB in bytes. The map draws one cell per MiB of the container, so a cell count is the
// container's size divided by this and rounded up.
constexpr uint64_t kMiB = 1048576;

// Fixture with its own scratch folder for each test; the CLI runs inside it, and every container
// and picture is written there.
class CliMap : public ::testing::Test {
protected:
    CommandResult run(const std::vector<std::string>& args) { return RunCli(dir_.path(), args); }

    // Builds a container holding one file, disk.img, of dataBytes noise bytes and writes it as
    // backup.vbk. The build result is kept in built_ so tests can compare against the written
    // size; each call overwrites the same path and replaces built_.
    std::string writeContainer(uint64_t dataBytes)
    {
        ContainerBuilder builder;
        builder.addFile("disk.img", 5, orvane::testing::NoiseData(dataBytes, 5));
        const std::string path = dir_.file("backup.vbk");
        built_ = builder.write(path);
        return path;
    }

    // The JSON report of a map written to `png`, checked against the picture read back.
    nlohmann::json mapOf(const std::vector<std::string>& args, const std::string& png)
    {
        const CommandResult r = run(args);
        EXPECT_EQ(r.status, 0) << r.err;
        const nlohmann::json doc = nlohmann::json::parse(r.out, nullptr, false);
        const DecodedPng picture = DecodedPng::Read(png);
        EXPECT_TRUE(picture.ok) << picture.error;
        // The report's width and height must be those of the PNG as decoded from disk, not only
        // what the command says it drew.
        EXPECT_EQ(doc.value("width", 0u), picture.width);
        EXPECT_EQ(doc.value("height", 0u), picture.height);
        // The per-key counts must add up to the total cells: for example, 31 data cells and 1
        // metadata cell for a 32-cell map.
        uint64_t sum = 0;
        for (const auto& [key, count] : doc["cellsByKey"].items())
            sum += count.get<uint64_t>();
        EXPECT_EQ(sum, doc.value("cells", uint64_t(0))) << "each cell shows one entry of the key";
        return doc;
    }

    TempDir dir_;
    orvane::testing::BuiltContainer built_;
};

// True when stat can read the path, whether it is a file or a folder.
bool exists(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

} // namespace

TEST_F(CliMap, DrawsTheContainersBlocksAsDataWithOneCellPerMiB)
{
    // 30 MiB of data plus the container's own structures, so the map has more than 30 cells.
    const std::string backup = writeContainer(30 * kMiB);
    const std::string png = dir_.file("map.png");
    const nlohmann::json doc = mapOf({"map", backup, "-o", png, "--json"}, png);
    // Ceiling division: a container of 30 MiB plus one byte gives (31457281 + 1048575) / 1048576 =
    // 31 cells.
    EXPECT_EQ(doc["cells"], (built_.size + kMiB - 1) / kMiB);
    EXPECT_EQ(doc["columns"], 128);
    // No scan has run on this container, so the map has nothing scanned to mark.
    EXPECT_FALSE(doc["scanMarked"].get<bool>());
    EXPECT_GE(doc["cellsByKey"]["Data block"].get<uint64_t>(), 30u);
    EXPECT_GE(doc["cellsByKey"]["Blockstore metadata"].get<uint64_t>(), 1u);
    EXPECT_EQ(doc["cellsByKey"]["Scanned"], 0);

    // Narrower rows make a narrower and taller picture of the same cells.
    const std::string narrow = dir_.file("narrow.png");
    // With 8 columns instead of 128, the same cells wrap into more rows.
    const nlohmann::json slim = mapOf({"map", backup, "-o", narrow, "--columns", "8", "--json"}, narrow);
    EXPECT_EQ(slim["cells"], doc["cells"]);
    EXPECT_EQ(slim["cellsByKey"], doc["cellsByKey"]) << "the blockstore cache the first run left changes nothing";
    EXPECT_LT(slim["width"].get<uint32_t>(), doc["width"].get<uint32_t>());
    EXPECT_GT(slim["height"].get<uint32_t>(), doc["height"].get<uint32_t>());

    // Without --json the command prints a text legend on standard output, which must also point to
    // the scan command. The picture at png is drawn again over the first one.
    const CommandResult text = run({"map", backup, "-o", png});
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_NE(text.out.find("  Data block: "), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("`orvane-cli scan`"), std::string::npos) << text.out;
}

// A container whose metadata is gone is mapped from what its scan found.
TEST_F(CliMap, AfterAScanAWipedContainerShowsScannedCellsAndBankHeaders)
{
    const std::string backup = writeContainer(6 * kMiB);
    // Zeroes the start of the file, the same range the scan tests wipe to remove the header and
    // both metadata slots, so the map must rely on the scan.
    ContainerBuilder::fill(backup, 0, 0x101000, 0);
    const std::string png = dir_.file("wiped.png");
    // The scan must run first, because its finished results are what the map marks as scanMarked.
    const CommandResult scan = run({"scan", backup});
    ASSERT_EQ(scan.status, 0) << scan.err << scan.out;
    const nlohmann::json doc = mapOf({"map", backup, "-o", png, "--json"}, png);
    EXPECT_TRUE(doc["scanMarked"].get<bool>());
    const uint64_t cells = doc["cells"];
    EXPECT_EQ(doc["cellsByKey"]["Not read"], 0) << "the scan passed over every MiB";
    EXPECT_GE(doc["cellsByKey"]["Bank header"].get<uint64_t>(), 1u);
    EXPECT_GE(doc["cellsByKey"]["Data block"].get<uint64_t>(), 6u);
    // The four keys account for every cell, so no other key may appear.
    EXPECT_EQ(doc["cellsByKey"]["Scanned"].get<uint64_t>() + doc["cellsByKey"]["Bank header"].get<uint64_t>()
                  + doc["cellsByKey"]["Data block"].get<uint64_t>()
                  + doc["cellsByKey"]["Blockstore metadata"].get<uint64_t>(),
              cells);
}

TEST_F(CliMap, RefusesOutputsItCannotOrMayNotWrite)
{
    // A small container; each case below fails before any picture is drawn.
    const std::string backup = writeContainer(2 * kMiB);
    const struct {
        std::vector<std::string> args;
        const char* error;
    } cases[] = {
        {{"map", backup, "-o", backup}, "is the container itself"},
        {{"map", backup, "-o", dir_.file("no/such/map.png")}, "cannot write the picture"},
        {{"map", dir_.file("missing.vbk"), "-o", dir_.file("m.png")}, "cannot open"},
        {{"map", backup, "-o", dir_.file("m.png"), "--columns", "0"}, "--columns"},
    };
    // Each case must exit 1 and name its reason on standard error.
    for (const auto& c : cases) {
        const CommandResult r = run(c.args);
        EXPECT_EQ(r.status, 1) << c.error;
        EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
    }
    // Two cases aim at m.png, and neither may leave a file behind.
    EXPECT_FALSE(exists(dir_.file("m.png")));
    // The first case names the container as its output, and the container's size must be unchanged
    // afterwards.
    EXPECT_EQ(orvane::testing::ReadWholeFile(backup).size(), built_.size) << "the container is never written";
}

TEST_F(CliMap, DrawsARealContainer)
{
    // Returns an empty path when the gzip sample is not available, and the test is then skipped.
    const std::string backup = orvane::testing::UnpackedTestdataFile("test13.vbk.gz", dir_);
    if (backup.empty())
        GTEST_SKIP() << "test13.vbk.gz is not in the shared test data";
    const std::string png = dir_.file("real.png");
    const nlohmann::json doc = mapOf({"map", backup, "-o", png, "--json"}, png);
    // (2112512 + 1048575) / 1048576 = 3, so just over 2 MiB fills three cells.
    EXPECT_EQ(doc["cells"], (2112512 + kMiB - 1) / kMiB);
    EXPECT_GE(doc["cellsByKey"]["Data block"].get<uint64_t>(), 1u);
}
