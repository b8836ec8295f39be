// orvane-cli as a user runs it: the real binary on built containers.

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <sys/wait.h>

#include "CliRunner.h"
#include "PageBytes.h"
#include "TestContainers.h"

using orvane::testing::ContainerBuilder;
using orvane::testing::TempDir;

namespace {


// Each test gets its own TempDir. run hands its path to RunCli as the scratch folder, so the CLI's
// work folder and the captured output files live there. built_ keeps what the builder reports
// about the last container written, and the tests take their expected values from it.
class Cli : public ::testing::Test {
protected:
    // RunCli sends output through the shell's `>` and `2>`, which truncate. Each call therefore
    // replaces the previous call's captured out and err text in the same scratch folder.
    CommandResult run(const std::vector<std::string>& args) { return RunCli(dir_.path(), args); }

    // Builds a container with an empty folder two levels deep, a 5000-byte file of type 3 and a
    // disk of type 5 of 2 MiB + 5 bytes. It writes sample.vbk and records the build in built_.
    // Tests that compare against built_ must call this first.
    std::string writeSample()
    {
        ContainerBuilder builder;
        builder.addFolder("Config/Deep");
        builder.addFile("Config/settings.xml", 3, orvane::testing::PatternData(5000, 1));
        // The header reports 1 MiB blocks. That gives ceil((2·1048576 + 5) / 1048576) = 3 blocks
        // for this disk, and the last one holds only 5 bytes.
        builder.addFile("disk0.img", 5, orvane::testing::PatternData(2 * 1048576 + 5, 2));
        const std::string path = dir_.file("sample.vbk");
        // Overwrites built_, so only the most recently written sample can be checked against it.
        built_ = builder.write(path);
        return path;
    }

    TempDir dir_;
    orvane::testing::BuiltContainer built_;
};


} // namespace

TEST_F(Cli, InfoShowsTheOpeningLinesAndTheHeader)
{
    const std::string path = writeSample();
    const auto r = run({"info", path});
    ASSERT_EQ(r.status, 0) << r.err;
    // The expected text is one contiguous run, so the order of these lines and their newlines both
    // matter. "Displayed 2 entries" counts the root's two items, Config and disk0.img.
    EXPECT_NE(r.out.find("Opening File " + path + "\nFile Size: " + std::to_string(built_.size)
                         + "\nOpening Volume ...\nStored Slots :1\nBlockStore Items :" + std::to_string(built_.blockstoreCount)
                         + "\nVolume analysis completed.\nOpening Root Node ...\nDisplayed 2 entries.\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("matches"), std::string::npos);
    EXPECT_TRUE(r.err.empty()) << r.err;

    // The same command with --json must give a single JSON document whose counts agree with the
    // builder's record of the container.
    const auto json = run({"info", path, "--json"});
    ASSERT_EQ(json.status, 0);
    const auto doc = nlohmann::json::parse(json.out);
    EXPECT_EQ(doc["bankCount"], 1);
    EXPECT_EQ(doc["blockstoreCount"], built_.blockstoreCount);
    EXPECT_EQ(doc["primarySlot"]["checksumMatches"], true);
    EXPECT_EQ(doc["header"]["blockSize"], 1048576);
    EXPECT_EQ(doc["log"].size(), 8u);
}

TEST_F(Cli, BadInputGivesOneErrorLineAndAFailureStatus)
{
    // An empty file and a file of 5000 'a' bytes both exist but are not containers. Together with
    // a path that does not exist, they give three kinds of bad input.
    orvane::testing::WriteWholeFile(dir_.file("empty.vbk"), {});
    orvane::testing::WriteWholeFile(dir_.file("text.vbk"), std::vector<uint8_t>(5000, 'a'));
    // Three paths times four commands makes twelve runs. Each must exit 1 and print exactly one
    // stderr line beginning "orvane-cli: <path>: ".
    for (const std::string& path : {dir_.file("missing.vbk"), dir_.file("empty.vbk"), dir_.file("text.vbk")}) {
        for (const char* command : {"info", "slots", "blockstore", "ls"}) {
            const auto r = run({command, path});
            EXPECT_EQ(r.status, 1) << command << " " << path;
            EXPECT_EQ(lineCount(r.err), 1) << r.err;
            // rfind with a start position of 0 can only match at the beginning, so this is a
            // starts-with test.
            EXPECT_EQ(r.err.rfind("orvane-cli: " + path + ": ", 0), 0u) << r.err;
        }
    }
    EXPECT_NE(run({"info", dir_.file("missing.vbk")}).err.find("No such file"), std::string::npos);
    // For the empty file, the volume error also appears among the progress lines on standard
    // output, besides the single stderr line.
    EXPECT_NE(run({"info", dir_.file("empty.vbk")}).out.find("Volume Error Bad Snapshot Data"), std::string::npos);
    // With no path, the argument parser rejects the command. Only a nonzero status is required,
    // not the value 1 the other errors use.
    EXPECT_NE(run({"info"}).status, 0) << "usage error";
}

TEST_F(Cli, SlotsListsBothSidesOfEveryBank)
{
    const std::string path = writeSample();
    // Going by the checks below, this damages bank 0 so that its primary side still reads while
    // its secondary side reports a failing status.
    ContainerBuilder::breakBank(path, built_, 0, false);
    const auto r = run({"slots", path, "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto rows = nlohmann::json::parse(r.out);
    // The sample has one bank, so there is one row, and that row carries both the primary side and
    // the secondary side.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["primary"]["offset"], built_.banks[0].primaryOffset);
    EXPECT_EQ(rows[0]["primary"]["ok"], true);
    EXPECT_EQ(rows[0]["secondary"]["offset"], built_.banks[0].secondaryOffset);
    EXPECT_EQ(rows[0]["secondary"]["status"], -11);
    const auto text = run({"slots", path});
    EXPECT_NE(text.out.find("Backup Offset"), std::string::npos);
    EXPECT_NE(text.out.find("Bad"), std::string::npos);
}

TEST_F(Cli, BlockstoreListsEveryRecord)
{
    const std::string path = writeSample();
    const auto r = run({"blockstore", path, "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto rows = nlohmann::json::parse(r.out);
    // One JSON row per blockstore record, so the row count must equal the record count the builder
    // wrote.
    ASSERT_EQ(rows.size(), built_.blockstoreCount);
    EXPECT_EQ(rows[0]["offset"], built_.blockOffsets[0]);
    EXPECT_EQ(rows[0]["compression"], 7);
    // The hash is given as a string of 32 characters.
    EXPECT_EQ(rows[0]["hash"].get<std::string>().size(), 32u);
    const auto text = run({"blockstore", path});
    // The text form is one header line plus one line per record. The next check fixes the header's
    // exact columns at the very start of the output.
    EXPECT_EQ(lineCount(text.out), int(built_.blockstoreCount) + 1);
    EXPECT_EQ(text.out.rfind("     Index            Offset   Allocated  Source Size  Compressed", 0), 0u);
}

TEST_F(Cli, LsWalksFoldersByName)
{
    const std::string path = writeSample();
    // The root lists Config, a folder of type 1, before disk0.img. The JSON indices below depend
    // on that order.
    auto root = nlohmann::json::parse(run({"ls", path, "--json"}).out);
    ASSERT_EQ(root.size(), 2u);
    EXPECT_EQ(root[0]["name"], "Config");
    EXPECT_EQ(root[0]["type"], 1);
    EXPECT_EQ(root[1]["name"], "disk0.img");
    EXPECT_EQ(root[1]["size"], 2 * 1048576 + 5);
    const auto& disk = built_.files.at("disk0.img");
    // The reference is the file's table reference written as "page:bank".
    EXPECT_EQ(root[1]["reference"], std::to_string(disk.tableRef.page) + ":" + std::to_string(disk.tableRef.bank));

    // A folder path after the container lists that folder: Config holds Deep and settings.xml.
    auto config = nlohmann::json::parse(run({"ls", path, "Config", "--json"}).out);
    ASSERT_EQ(config.size(), 2u);
    auto all = nlohmann::json::parse(run({"ls", path, "--recursive", "--json"}).out);
    std::vector<std::string> paths;
    for (const auto& item : all)
        paths.push_back(item["path"]);
    // Recursive paths have no leading slash, and each parent comes before its contents.
    EXPECT_EQ(paths, (std::vector<std::string>{"Config", "Config/Deep", "Config/settings.xml", "disk0.img"}));

    const auto missing = run({"ls", path, "Config/Nope"});
    EXPECT_EQ(missing.status, 1);
    // The error names the missing component and the folder it was looked for in, written with
    // slashes at both ends.
    EXPECT_NE(missing.err.find("no item named \"Nope\" in /Config/"), std::string::npos) << missing.err;
    const auto notFolder = run({"ls", path, "disk0.img"});
    EXPECT_EQ(notFolder.status, 1);
    EXPECT_NE(notFolder.err.find("is not a folder"), std::string::npos);
}

TEST_F(Cli, LsOfAFolderWithAnUnreadablePageListsTheRestAndFails)
{
    ContainerBuilder builder;
    // The index page lists two directory pages. One is a real page; the other names page
    // 0x00FFFFFF = 16777215 of bank 0, which was never allocated.
    const orvane::PageRef page = builder.allocatePage(), index = builder.allocatePage();
    builder.setPage(page, orvane::testing::DirectoryPage({{3, "kept.txt", 10, {}}}));
    builder.setPage(index, orvane::testing::IndexPage({page, {0x00FFFFFF, 0}}));
    builder.setRootFolderRef(index);
    const std::string path = dir_.file("damaged.vbk");
    builder.write(path);
    // ls prints what the readable page holds, then exits 1 and names the page it could not read.
    const auto listed = run({"ls", path});
    EXPECT_EQ(listed.status, 1) << "an incomplete listing is not a success";
    EXPECT_NE(listed.out.find("kept.txt"), std::string::npos);
    EXPECT_NE(listed.err.find("the listing is incomplete (cannot read: page 16777215 of bank 0"), std::string::npos)
        << listed.err;
}

// Names are the backup's bytes: one that is not UTF-8 is listed with U+FFFD
// in its place, its raw bytes kept as hex.
TEST_F(Cli, LsJsonListsANameThatIsNotUtf8)
{
    ContainerBuilder builder;
    builder.addFile("caf\xE9.txt", 3, orvane::testing::PatternData(100, 1));
    const std::string path = dir_.file("latin1.vbk");
    builder.write(path);
    const auto listed = run({"ls", path, "--json"});
    ASSERT_EQ(listed.status, 0) << listed.err;
    const auto rows = nlohmann::json::parse(listed.out);
    ASSERT_EQ(rows.size(), 1u);
    // The byte 0xE9 is not valid UTF-8 at that position, so it becomes EF BF BD, the UTF-8 form of
    // U+FFFD. The rest of the name stays as it is.
    EXPECT_EQ(rows[0]["name"], "caf\xEF\xBF\xBD.txt");
    EXPECT_EQ(rows[0]["nameHex"], "636166E92E747874");
}

// Two bank entries that name one offset make one folder page reachable under
// two references, each listing a folder that leads back: the page is listed once.
TEST_F(Cli, LsRecursiveKnowsAFolderByWhereItsPageLies)
{
    ContainerBuilder builder;
    // This page is allocated only so that bank 1 exists. alias combines folder's page number with
    // bank 1.
    const orvane::PageRef inOtherBank = builder.allocatePage(1);
    const orvane::PageRef folder = builder.allocatePage(0), root = builder.allocatePage(0);
    const orvane::PageRef alias{folder.page, inOtherBank.bank};
    // The folder lists a file and a folder named "again" that points at alias. Once the patch
    // below is applied, that leads back to the same page and forms a cycle.
    builder.setPage(folder, orvane::testing::DirectoryPage({{3, "file.txt", 10, {}}, {1, "again", 0, alias}}));
    // The root reaches the one page twice: once as "a" through folder and once as "b" through
    // alias.
    builder.setPage(root, orvane::testing::DirectoryPage({{1, "a", 0, folder}, {1, "b", 0, alias}}));
    builder.setRootFolderRef(root);
    const std::string path = dir_.file("aliased.vbk");
    const auto built = builder.write(path);
    // Bank 1's primary entry is made to name bank 0's offset.
    std::vector<uint8_t> offset(8);
    // Encodes bank 0's primary offset as 8 little-endian bytes. The next line writes those bytes
    // over bank 1's primary entry, so both references resolve to the same bytes.
    orvane::MutableByteSpan(offset.data(), offset.size()).setU64le(0, built.banks.at(0).primaryOffset);
    ContainerBuilder::overwrite(path, 0x1000 + 0x7C + 16 + 4, offset);

    const auto listed = run({"ls", path, "--recursive", "--json"});
    ASSERT_EQ(listed.status, 0) << listed.err;
    std::vector<std::string> paths;
    for (const auto& item : nlohmann::json::parse(listed.out))
        paths.push_back(item["path"]);
    // "a" is walked with its contents. "a/again" and "b" are listed but not entered, because their
    // page was already listed under "a". Without this, the walk would loop.
    EXPECT_EQ(paths, (std::vector<std::string>{"a", "a/file.txt", "a/again", "b"}));
}

// An item that claims far more bytes than its block list holds: extract says
// so instead of filling the disk with zeros that stand for nothing.
TEST_F(Cli, ExtractRefusesASizeTheBlockListCannotHold)
{
    ContainerBuilder builder;
    builder.addFile("claims-much.bin", 3, orvane::testing::PatternData(5000, 3));
    const std::string path = dir_.file("claims.vbk");
    builder.write(path);
    std::vector<uint8_t> bytes = orvane::testing::ReadWholeFile(path);
    const std::string name = "claims-much.bin";
    std::vector<uint8_t> size(8);
    // 1 << 50 = 1125899906842624, the size the error message is expected to quote.
    orvane::MutableByteSpan(size.data(), size.size()).setU64le(0, uint64_t(1) << 50);
    // Every occurrence of the name in the container is patched, each at the same fixed distance
    // from where that occurrence begins. The search restarts one byte past each match.
    for (auto at = std::search(bytes.begin(), bytes.end(), name.begin(), name.end()); at != bytes.end();
         at = std::search(at + 1, bytes.end(), name.begin(), name.end()))
        ContainerBuilder::overwrite(path, uint64_t(at - bytes.begin()) - 8 + 168, size);   // the item's size field

    const std::string out = dir_.file("claims.bin");
    const auto refused = run({"extract", path, "claims-much.bin", "-o", out});
    EXPECT_EQ(refused.status, 1);
    // The 5000-byte file fits in one 1 MiB block, so its block list covers 1048576 bytes. The
    // message suggests --end with that figure.
    EXPECT_NE(refused.err.find("claims 1125899906842624 bytes, but its block list covers 1048576; use --end 1048576"),
              std::string::npos)
        << refused.err;
    // On refusal, no output file is created at all.
    EXPECT_FALSE(std::ifstream(out).good());
    // --end 5000 limits the read to the real bytes, and the output must be the original pattern
    // exactly.
    const auto held = run({"extract", path, "claims-much.bin", "-o", out, "--end", "5000"});
    EXPECT_EQ(held.status, 0) << held.err;
    EXPECT_EQ(orvane::testing::ReadWholeFile(out), orvane::testing::PatternData(5000, 3));
}

TEST_F(Cli, BlockWritesTheDecompressedRecord)
{
    const std::string path = writeSample();
    const auto& disk = built_.files.at("disk0.img");
    // blockstoreIndices[1] is the disk's second block, so the record must hold pattern bytes
    // 1048576 to 2097151.
    const uint64_t index = disk.blockstoreIndices.at(1);
    const auto r = run({"block", path, std::to_string(index), "-o", dir_.file("block.bin")});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto expected = orvane::testing::PatternData(2 * 1048576 + 5, 2);
    const auto block = orvane::testing::ReadWholeFile(dir_.file("block.bin"));
    ASSERT_EQ(block.size(), 1048576u);
    EXPECT_TRUE(std::equal(block.begin(), block.end(), expected.begin() + 1048576));

    // The sample has only a few records, so 999 is out of range: exit 1 and no output file.
    const auto outOfRange = run({"block", path, "999", "-o", dir_.file("none.bin")});
    EXPECT_EQ(outOfRange.status, 1);
    EXPECT_NE(outOfRange.err.find("no blockstore record 999"), std::string::npos);
    EXPECT_FALSE(std::ifstream(dir_.file("none.bin")).good());

    const auto before = orvane::testing::ReadWholeFile(path);
    // Naming the container itself as the output is refused, and the container's bytes are compared
    // before and after the run.
    const auto ontoContainer = run({"block", path, "0", "-o", path});
    EXPECT_EQ(ontoContainer.status, 1);
    EXPECT_TRUE(orvane::testing::ReadWholeFile(path) == before) << "the container is never written";
}

TEST_F(Cli, BlockReportsDamagedData)
{
    const std::string path = writeSample();
    ContainerBuilder::fill(path, built_.blockOffsets.at(0), 4, 0);   // magic gone
    const auto r = run({"block", path, "0", "-o", dir_.file("b.bin")});
    // Status 2 means a file was written but the damaged block is replaced by zeros, unlike status
    // 1, where nothing is produced.
    EXPECT_EQ(r.status, 2) << "written, but zeros stand for the block";
    EXPECT_NE(r.err.find("no compressed-block header"), std::string::npos) << r.err;
}

TEST_F(Cli, TraceGoesToStandardErrorAndKeepsJsonClean)
{
    const std::string path = writeSample();
    // --trace comes before the subcommand. Its lines go to stderr, so stdout must still parse as
    // JSON.
    const auto r = run({"--trace", "info", path, "--json"});
    ASSERT_EQ(r.status, 0);
    EXPECT_NO_THROW(nlohmann::json::parse(r.out));
    EXPECT_NE(r.err.find("header_block_size 1048576"), std::string::npos) << r.err;
}

TEST_F(Cli, RealContainerOpensAndLists)
{
    // An empty path means the sample is not installed, and the test is skipped rather than failed.
    const std::string path = orvane::testing::TestdataFile("agent-incremental.vib");
    if (path.empty())
        GTEST_SKIP() << "sample container not present";
    const auto r = run({"ls", path, "--recursive", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The counts and record numbers below belong to this particular sample.
    EXPECT_EQ(nlohmann::json::parse(r.out).size(), 6u);

    // Record 10 is summary.xml stored as it is; record 12 was freed.
    const auto plain = run({"block", path, "10", "-o", dir_.file("plain.bin")});
    ASSERT_EQ(plain.status, 0) << plain.err;
    const auto bytes = orvane::testing::ReadWholeFile(dir_.file("plain.bin"));
    // Record 10 decompresses to 26317 bytes, beginning with the summary's root tag.
    ASSERT_EQ(bytes.size(), 26317u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 11), "<OibSummary");
    const auto freed = run({"block", path, "12", "-o", dir_.file("freed.bin")});
    EXPECT_EQ(freed.status, 1);
    EXPECT_NE(freed.err.find("freed entry"), std::string::npos);
    const auto listing = nlohmann::json::parse(run({"blockstore", path, "--json"}).out);
    // In the blockstore listing, record 12 is marked freed and its neighbour 11 is not, which
    // agrees with block refusing record 12.
    EXPECT_EQ(listing[12]["freed"], true);
    EXPECT_EQ(listing[11]["freed"], false);
}

// A root folder the slot says holds items but that lists none is damage or a
// layout this program does not read: said on standard error, and `ls` fails.
TEST_F(Cli, RootFolderThatListsNoneOfTheItemsTheSlotCountsFailsWithAWarning)
{
    ContainerBuilder builder;
    builder.addFile("a.bin", 3, orvane::testing::PatternData(100, 1));
    builder.addFile("b.bin", 3, orvane::testing::PatternData(100, 2));
    const std::string path = dir_.file("c.vbk");
    const auto built = builder.write(path);
    // Zeroes a whole 4096-byte page at the root folder's offset, while the slot still counts two
    // items.
    ContainerBuilder::fill(path, ContainerBuilder::pageOffset(built, built.rootRef), 4096, 0);
    const auto r = run({"ls", path});
    EXPECT_EQ(r.status, 1);
    // The message names the format version the metadata was read as, 13 here.
    EXPECT_NE(r.err.find("the slot says the root folder holds 2 items, but none could be read (format version 13)"),
              std::string::npos)
        << r.err;
}

// What a container says of itself that its metadata does not bear out is said
// on standard error; what could be read is still listed.
TEST_F(Cli, AnUnknownFormatVersionAndABlockstoreCountThatDiffersGiveWarnings)
{
    // Each case changes one thing the container says about itself and gives the warning expected
    // for it. A count of 0 leaves the slot as written.
    struct Case {
        const char* name;
        uint32_t formatVersion;
        uint32_t slotBlockstoreCount;   // 0: as written
        const char* warning;
    };
    // Version 20 is read as format 13. The count case claims 99 records where the single 100-byte
    // file gives 1.
    const Case cases[] = {
        {"a newer format", 20, 0, "format version 20 is not one this program knows; its metadata is read as format 13"},
        {"a count that differs", 13, 99, "the slot says the blockstore holds 99 records, but 1 were found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        orvane::testing::BuilderOptions options;
        options.formatVersion = c.formatVersion;
        ContainerBuilder builder(options);
        builder.addFile("a.bin", 3, orvane::testing::PatternData(100, 1));
        const std::string path = dir_.file(std::string(c.name) + ".vbk");
        builder.write(path);
        // The slot sealed again: a slot whose checksum fails is not read.
        if (c.slotBlockstoreCount != 0)
            ContainerBuilder::patchSlot(path, orvane::format::slot::kPrimaryOffset, orvane::format::slot::kStoredWord34,
                                        c.slotBlockstoreCount);
        const auto r = run({"ls", path});
        // The warnings do not change the status: the item is still listed and ls exits 0.
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("a.bin"), std::string::npos);
        EXPECT_NE(r.err.find(c.warning), std::string::npos) << r.err;
    }
}

// Folders whose directory pages each begin with a stored disk list every item.
TEST_F(Cli, LsListsEveryItemOfFoldersWhosePagesBeginWithDisks)
{
    ContainerBuilder builder;
    std::vector<std::string> increment, disks;
    // Sixty-two items in Increment, mostly of type 3. Items 0 and 42 are of type 5 and item 21 is
    // of type 2, so the types are mixed.
    for (int i = 0; i < 62; ++i) {
        increment.push_back("item" + std::to_string(i));
        builder.addFile("Increment/" + increment.back(), i == 0 || i == 42 ? 5 : i == 21 ? 2 : 3,
                        orvane::testing::PatternData(100, uint32_t(i)));
    }
    // Fifty-one items in Disks, all of type 5.
    for (int i = 0; i < 51; ++i) {
        disks.push_back("disk" + std::to_string(i) + ".vhdx");
        builder.addFile("Disks/" + disks.back(), 5, orvane::testing::PatternData(100, uint32_t(i)));
    }
    const std::string path = dir_.file("disks.vbk");
    builder.write(path);
    for (const auto& [folder, names] : {std::make_pair("Increment", increment), std::make_pair("Disks", disks)}) {
        SCOPED_TRACE(folder);
        const auto r = run({"ls", path, folder, "--json"});
        ASSERT_EQ(r.status, 0) << r.err;
        // A complete listing must leave stderr empty.
        EXPECT_TRUE(r.err.empty()) << r.err;
        std::vector<std::string> listed;
        for (const auto& item : nlohmann::json::parse(r.out))
            listed.push_back(item["name"]);
        // The names must come back in the order they were added, which is not string order:
        // "item10" follows "item9".
        EXPECT_EQ(listed, names);
        const auto text = run({"ls", path, folder});
        EXPECT_EQ(text.status, 0) << text.err;
        for (const std::string& name : names)
            EXPECT_NE(text.out.find(name), std::string::npos) << name;
    }
}

// An encrypted backup: info shows what is stored in the clear and says why
// nothing else can be read; every command that reads it fails with the same
// sentence and writes nothing.
TEST_F(Cli, AnEncryptedBackupIsSaidToBeOneAndEveryReadFails)
{
    orvane::testing::BuilderOptions options;
    options.encrypted = true;
    ContainerBuilder builder(options);
    builder.addFile("disk0.img", 5, orvane::testing::PatternData(1048576 + 5, 2));
    const std::string path = dir_.file("encrypted.vbk");
    built_ = builder.write(path);
    const std::string sentence = "This backup is encrypted: Orvane cannot read its data without decrypting it";

    const auto info = run({"info", path});
    EXPECT_EQ(info.status, 0) << info.err;
    EXPECT_NE(info.out.find(sentence + "\nOnly the header, the slots and the bank table are stored in the clear."),
              std::string::npos)
        << info.out;
    EXPECT_NE(info.out.find("Bank count:            1"), std::string::npos) << info.out;
    // A count that was never read is shown as "not read", never as 0.
    EXPECT_NE(info.out.find("Blockstore count:      not read (the metadata is encrypted)"), std::string::npos)
        << "an unread count is not shown as 0";
    const auto json = nlohmann::json::parse(run({"info", path, "--json"}).out);
    EXPECT_EQ(json["encrypted"], true);
    EXPECT_EQ(json["metadataEncrypted"], true);

    const std::string out = dir_.file("out.bin");
    // Six commands that all need the metadata, including the disk subcommand.
    const std::vector<std::vector<std::string>> reads = {
        {"ls", path},
        {"extract", path, "disk0.img", "-o", out},
        {"alloc", path, "disk0.img"},
        {"block", path, "0", "-o", out},
        {"dump-blockstore", path, "-o", out},
        {"disk", "partitions", path, "disk0.img"},
    };
    for (const auto& args : reads) {
        SCOPED_TRACE(args.front());
        const auto r = run(args);
        EXPECT_EQ(r.status, 1);
        // Each command prints the same sentence after the container path, ending its line.
        EXPECT_NE(r.err.find(path + ": " + sentence + "\n"), std::string::npos) << r.err;
        // All the commands share `out`, so any of them creating it would also fail the checks for
        // the later ones.
        EXPECT_FALSE(std::ifstream(out).good());
    }
}
