// orvane-cli's stored-file commands as a user runs them: alloc, extract and
// dump-blockstore, the real binary on built containers.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "PageBytes.h"
#include "CliRunner.h"
#include "TestContainers.h"

using orvane::PageRef;
using orvane::testing::BuilderOptions;
using orvane::testing::ContainerBuilder;
using orvane::testing::PatternData;
using orvane::testing::ReadWholeFile;
using orvane::testing::TempDir;

namespace {

// Block size of the blockstore and unit of every offset here. File block i covers bytes i*1048576
// to (i+1)*1048576-1, so block 1 is bytes 1048576-2097151, the range the damaged-block messages
// are expected to print.
constexpr uint64_t kMiB = 1048576;



// Substring test for CLI output, so assertions can match a message without depending on the path,
// prefix or other text around it.
bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// Options shared by the fixture's disk container and the inconsistent-table test. The sparse test
// uses the builder's defaults, and the layout test uses BuilderOptions::forFormat.
BuilderOptions builderOptions()
{
    BuilderOptions options;
    options.fullTableEntryCounts = true;
    return options;
}

// Each test gets a fresh TempDir that run() hands to the CLI. diskRecords() and imageBlock() read
// built_ and image_, so writeDiskContainer() must be called before either.
class StoredFileCommands : public ::testing::Test {
protected:
    // Every CLI call goes through RunCli with the temp directory. The tests read the result's
    // status, out and err.
    CommandResult run(const std::vector<std::string>& args) { return RunCli(dir_.path(), args); }

    // disks/disk0.img: an image of three blocks and 1000 bytes, wrapped by the
    // builder as a stored disk; every block distinct.
    std::string writeDiskContainer()
    {
        // 3 MiB + 1000 bytes makes four file blocks: three full ones and a last one of 1000 bytes.
        // This is why alloc expects four rows and dump-blockstore four blocks.
        image_ = PatternData(3 * kMiB + 1000, 7);
        orvane::testing::WriteWholeFile(dir_.file("disk.img"), image_);
        ContainerBuilder builder(builderOptions());
        builder.addFolder("docs");
        builder.addImageFile("disks/disk0.img", dir_.file("disk.img"));
        const std::string path = dir_.file("sample.vbk");
        // The builder's record of where each block landed; later checks compare the CLI's offsets
        // and indices against it.
        built_ = builder.write(path);
        return path;
    }

    // Blockstore index of each file block, in file order; .at throws if the builder recorded no
    // such file.
    const std::vector<uint64_t>& diskRecords() const { return built_.files.at("disks/disk0.img").blockstoreIndices; }

    // Image block `block` as the blockstore holds it: padded with zeros to 1 MiB.
    std::vector<uint8_t> imageBlock(uint64_t block) const
    {
        std::vector<uint8_t> bytes(kMiB, 0);
        const uint64_t first = block * kMiB;
        std::copy(image_.begin() + long(first), image_.begin() + long(std::min<uint64_t>(first + kMiB, image_.size())),
                  bytes.begin());
        return bytes;
    }

    // Owns the temporary directory that holds the containers, images and outputs for one test.
    TempDir dir_;
    std::vector<uint8_t> image_;
    orvane::testing::BuiltContainer built_;
};

} // namespace

// The same output path is reused for every case. The zero-length case runs after cases that wrote
// bytes, so the size check also proves extract replaces the file rather than appending to it.
TEST_F(StoredFileCommands, ExtractWritesExactlyTheRequestedBytes)
{
    const std::string path = writeDiskContainer();
    const uint64_t size = image_.size();
    struct Case {
        const char* name;
        std::vector<std::string> options;
        uint64_t start, end;
    };
    // End is clamped to the file size: size-10 to size+5000 yields 10 bytes. A start equal to the
    // size yields an empty file and still exits 0.
    const std::vector<Case> cases = {
        {"whole file, checked", {"--verify"}, 0, size},
        {"one whole block", {"--start", "1048576", "--end", "2097152"}, kMiB, 2 * kMiB},
        {"across a block end, unaligned", {"--start", "1048000", "--end", "2100001"}, 1048000, 2100001},
        {"end beyond the file", {"--start", std::to_string(size - 10), "--end", std::to_string(size + 5000)}, size - 10, size},
        {"start at the end", {"--start", std::to_string(size)}, size, size},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string output = dir_.file("extract.bin");
        std::vector<std::string> args = {"extract", path, "disks/disk0.img", "-o", output};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const auto r = run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(r.err.empty()) << "no progress line when standard error is not a terminal: " << r.err;
        // The reported count is end minus start after clamping. For the unaligned case, 2100001 -
        // 1048000 = 1052001.
        EXPECT_TRUE(contains(r.out, "Wrote " + std::to_string(c.end - c.start) + " bytes of /disks/disk0.img")) << r.out;
        const auto bytes = ReadWholeFile(output);
        ASSERT_EQ(bytes.size(), c.end - c.start);
        // Safe only because the previous assertion pinned the length; the comparison starts at the
        // image byte the range begins at.
        EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), image_.begin() + long(c.start)));
    }
}

// A container cut short inside its last block: info counts the block, and
// extract names it and fails with the status for zeros standing for data.
TEST_F(StoredFileCommands, AContainerCutShortReportsTheBlocksPastItsEnd)
{
    const std::string path = writeDiskContainer();
    // Finds the largest stored offset among the disk's blocks, that is, the block stored last.
    // Cutting 100 bytes into it leaves exactly one block running past the end, hence blocksPastEnd
    // of 1.
    uint64_t last = 0;
    for (uint64_t record : diskRecords())
        last = std::max(last, built_.blockOffsets.at(record));
    ContainerBuilder::truncate(path, last + 100);
    const auto info = run({"info", path, "--json"});
    ASSERT_EQ(info.status, 0) << info.err;
    EXPECT_EQ(nlohmann::json::parse(info.out)["blocksPastEnd"], 1);
    const auto r = run({"extract", path, "disks/disk0.img", "-o", dir_.file("cut.bin")});
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(contains(r.err, "its stored bytes run past the end of the container")) << r.err;
    // alloc reports the same cut with the same status 2, counting blocks rather than naming one.
    const auto alloc = run({"alloc", path, "disks/disk0.img"});
    EXPECT_EQ(alloc.status, 2);
    EXPECT_TRUE(contains(alloc.err, "1 blocks are stored past the end of the container")) << alloc.err;
}

TEST_F(StoredFileCommands, ExtractVerifyNamesTheDamagedBlockAndWritesZerosInItsPlace)
{
    const std::string path = writeDiskContainer();
    // Bytes inside block 1's LZ4 data, past its 12-byte header.
    ContainerBuilder::fillRandom(path, built_.blockOffsets.at(diskRecords().at(1)) + 12 + 512, 64, 5);
    const std::string output = dir_.file("damaged.bin");
    const auto r = run({"extract", path, "disks/disk0.img", "-o", output, "--verify"});
    EXPECT_EQ(r.status, 2) << "written, but with zeros standing for a damaged block";
    // One error line only: the damaged block is named once and the other blocks add nothing.
    EXPECT_EQ(lineCount(r.err), 1) << r.err;
    EXPECT_TRUE(contains(r.err, "orvane-cli: " + path + ": /disks/disk0.img: block 1 (bytes 1048576-2097151): ")) << r.err;
    // Without --verify the block is still named: its LZ4 data no longer decodes whole.
    const auto unchecked = run({"extract", path, "disks/disk0.img", "-o", dir_.file("unchecked.bin")});
    EXPECT_EQ(unchecked.status, 2);
    EXPECT_TRUE(contains(unchecked.err, "/disks/disk0.img: block 1 (bytes 1048576-2097151): LZ4 data")) << unchecked.err;
    // Reads the output of the --verify run, not the unchecked one.
    const auto bytes = ReadWholeFile(output);
    ASSERT_EQ(bytes.size(), image_.size()) << "the file is still written whole";
    // Three regions are checked: block 1 is all zeros, block 0 matches the image, and blocks 2 and
    // 3 through the 1000-byte tail match the image.
    EXPECT_TRUE(std::all_of(bytes.begin() + long(kMiB), bytes.begin() + long(2 * kMiB), [](uint8_t b) { return b == 0; }));
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + long(kMiB), image_.begin()));
    EXPECT_TRUE(std::equal(bytes.begin() + long(2 * kMiB), bytes.end(), image_.begin() + long(2 * kMiB)));
}

TEST_F(StoredFileCommands, AllocListsOneRowPerFileBlock)
{
    const std::string path = writeDiskContainer();
    const auto r = run({"alloc", path, "disks/disk0.img", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto doc = nlohmann::json::parse(r.out);
    EXPECT_TRUE(doc["absent"].empty()) << "a whole file leaves no block out";
    const auto& rows = doc["blocks"];
    // Four rows, one per file block of the 3 MiB + 1000 byte image.
    ASSERT_EQ(rows.size(), 4u);
    for (uint64_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        const auto& row = rows[i];
        const uint64_t record = diskRecords().at(i);
        EXPECT_EQ(row["block"], i);
        EXPECT_EQ(row["found"], true);
        EXPECT_EQ(row["blockstoreIndex"], record);
        EXPECT_EQ(row["offset"], built_.blockOffsets.at(record));
        // Even the last block, which holds 1000 bytes of the image, has a source size of a full
        // block, matching the zero padding imageBlock models.
        EXPECT_EQ(row["sourceSize"], kMiB);
        // Any stored block is larger than its 12-byte header.
        EXPECT_GT(row["compressed"].get<uint32_t>(), 12u);
        EXPECT_GE(row["allocated"].get<uint32_t>(), row["compressed"].get<uint32_t>());
        // The hash column is a string of 32 characters.
        EXPECT_EQ(row["hash"].get<std::string>().size(), 32u);
    }
    const auto text = run({"alloc", path, "disks/disk0.img"});
    ASSERT_EQ(text.status, 0);
    // One heading line plus four block rows.
    EXPECT_EQ(lineCount(text.out), 5);
    // rfind with position 0 checks that the output begins with the heading.
    EXPECT_EQ(text.out.rfind("     Block  Found            Offset   Allocated  Compressed  Source Size  Blockstore Index  Hash", 0),
              0u)
        << text.out;
}

// A thin disk: a sparse table, a table with data in two of its blocks, and a
// short sparse table that ends the file. alloc shows the sparse runs as runs,
// not as a row per block; extract writes them as the zeros they are, and a
// range over them is whole: no warning, exit status 0.
TEST_F(StoredFileCommands, SparseRunsAreShownAsRunsAndExtractedAsZeros)
{
    // Blocks per table, as the assertions use it. Blocks 0-1087 form the first table, 1088-2175
    // the second, and 2176-2178 the short last one.
    constexpr uint64_t kTable = 1088;
    // 2 * 1088 + 3 = 2179 blocks, so the file is 2179 MiB long.
    const uint64_t blocks = 2 * kTable + 3, size = blocks * kMiB;
    // Data sits in the first (1088) and last (2175) block of the second table; every other block
    // reads as zeros.
    const std::map<uint64_t, std::vector<uint8_t>> data{{kTable, PatternData(kMiB, 21)},
                                                        {2 * kTable - 1, PatternData(kMiB, 22)}};
    ContainerBuilder builder;
    builder.addSparseFile("disks/thin.img", 5, size, data);
    const std::string path = dir_.file("thin.vbk");
    builder.write(path);

    const auto json = run({"alloc", path, "disks/thin.img", "--json"});
    ASSERT_EQ(json.status, 0) << json.err;
    const auto doc = nlohmann::json::parse(json.out);
    EXPECT_TRUE(doc["absent"].empty()) << "sparse blocks are in the backup";
    EXPECT_EQ(doc["sparse"], nlohmann::json::parse(R"([{"from": 0, "to": 1087}, {"from": 2176, "to": 2178}])"));
    const auto& rows = doc["blocks"];
    // The table with data is listed block by block, all 1088 of its blocks, not only the two
    // holding data.
    ASSERT_EQ(rows.size(), kTable) << "one row per block of the table with data";
    EXPECT_EQ(rows.front()["block"], kTable);
    EXPECT_EQ(rows.back()["block"], 2 * kTable - 1);

    const auto text = run({"alloc", path, "disks/thin.img"});
    ASSERT_EQ(text.status, 0) << text.err;
    // Heading, 1088 block rows and one line for each of the two sparse runs.
    EXPECT_EQ(lineCount(text.out), 1 + int(kTable) + 2);
    const std::string firstRun = "            sparse: blocks 0-1087 (1088) hold zeros\n";
    // The first run's line must start just past the heading's newline.
    EXPECT_EQ(text.out.find(firstRun), text.out.find('\n') + 1) << "right after the heading: " << text.out.substr(0, 400);
    const std::string lastRun = "            sparse: blocks 2176-2178 (3) hold zeros\n";
    ASSERT_GE(text.out.size(), lastRun.size());
    EXPECT_EQ(text.out.substr(text.out.size() - lastRun.size()), lastRun) << "the file ends in it";

    struct Case {
        const char* name;
        uint64_t start, end;
    };
    // Case 1 covers the last 1048571 bytes of sparse block 1087, all of data block 1088 and 7 zero
    // bytes of block 1089. Case 2 starts 3 bytes before block 2175, inside zero block 2174, and
    // runs through the sparse tail to the end.
    const Case cases[] = {
        {"from a sparse run into data", 1087 * kMiB + 5, 1089 * kMiB + 7},
        {"from data into the sparse run that ends the file", 2175 * kMiB - 3, size},
        {"inside a sparse run", 17, 3 * kMiB},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string output = dir_.file("thin.bin");
        const auto r = run({"extract", path, "disks/thin.img", "-o", output, "--verify", "--start",
                            std::to_string(c.start), "--end", std::to_string(c.end)});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(r.err.empty()) << r.err;
        const auto bytes = ReadWholeFile(output);
        ASSERT_EQ(bytes.size(), c.end - c.start);
        // Expected bytes come from the data map by block number at / kMiB; any block not in the
        // map is zero. The loop stops at the first mismatch so a bad range reports once rather
        // than millions of times.
        for (uint64_t i = 0; i < bytes.size(); ++i) {
            const uint64_t at = c.start + i;
            const auto block = data.find(at / kMiB);
            const uint8_t expected = block == data.end() ? 0 : block->second[at % kMiB];
            if (bytes[i] != expected) {
                ADD_FAILURE() << "byte " << at << " is " << int(bytes[i]) << ", not " << int(expected);
                break;
            }
        }
    }
}

TEST_F(StoredFileCommands, TablesThatLeadNowhereAreNamedInOneLine)
{
    // noroot.bin's table reference addresses a page that is no index page;
    // notables.bin's addresses an index page whose one reference leads to
    // neither a descriptor page nor an index page.
    ContainerBuilder builder(builderOptions());
    // Four pages: a data page, the table root of notables.bin, the folder page and the root index
    // page.
    const PageRef data = builder.allocatePage(), tablesRoot = builder.allocatePage();
    const PageRef folder = builder.allocatePage(), root = builder.allocatePage();
    // Filling the page with 0x11 makes sure it parses as no index page.
    builder.setPage(data, std::vector<uint8_t>(4096, 0x11));
    builder.setPage(tablesRoot, orvane::testing::IndexPage({data}));
    // Both entries have the same type and a size of 5000 bytes; they differ only in which page
    // their block table reference names.
    builder.setPage(folder, orvane::testing::DirectoryPage({{3, "noroot.bin", 5000, data}, {3, "notables.bin", 5000, tablesRoot}}));
    builder.setPage(root, orvane::testing::IndexPage({folder}));
    builder.setRootFolderRef(root);
    const std::string path = dir_.file("inconsistent.vbk");
    builder.write(path);

    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const std::string out = dir_.file("x.bin");
    // Each message names the page of the bad reference followed by ":0". For noroot.bin, extract
    // is matched only up to "Inconsistent", while alloc must say "Inconsistent Root Record".
    const std::vector<Case> cases = {
        {{"alloc", path, "noroot.bin"}, "/noroot.bin (block table " + std::to_string(data.page) + ":0): Inconsistent Root Record"},
        {{"alloc", path, "notables.bin"}, "/notables.bin (block table " + std::to_string(tablesRoot.page) + ":0): Inconsistent File"},
        {{"extract", path, "noroot.bin", "-o", out}, "/noroot.bin (block table " + std::to_string(data.page) + ":0): Inconsistent"},
        {{"extract", path, "notables.bin", "-o", out}, "/notables.bin (block table " + std::to_string(tablesRoot.page) + ":0): Inconsistent File"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[2]);
        const auto r = run(c.args);
        // These structural errors exit 1, unlike the status 2 for damaged or missing stored bytes.
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(lineCount(r.err), 1) << r.err;
        // The single line starts with the program name and then the container path.
        EXPECT_EQ(r.err.rfind("orvane-cli: " + path + ": ", 0), 0u) << r.err;
        EXPECT_TRUE(contains(r.err, c.message)) << r.err;
    }
}

TEST_F(StoredFileCommands, DumpBlockstorePutsBlockIAtIMebibytesInBothModes)
{
    const std::string path = writeDiskContainer();
    // Four records, one per file block; the dump size below depends on this.
    ASSERT_EQ(built_.blockstoreCount, 4u);
    auto checkDump = [&](const std::vector<std::string>& options) {
        const std::string output = dir_.file("dump.bin");
        std::vector<std::string> args = {"dump-blockstore", path, "-o", output};
        args.insert(args.end(), options.begin(), options.end());
        const auto r = run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(r.err.empty()) << r.err;
        EXPECT_TRUE(contains(r.out, "Wrote 4 blocks of 1048576 bytes")) << r.out;
        const auto bytes = ReadWholeFile(output);
        // The dump is exactly one block-sized slot per blockstore record.
        ASSERT_EQ(bytes.size(), built_.blockstoreCount * kMiB);
        for (uint64_t block = 0; block < diskRecords().size(); ++block) {
            const auto expected = imageBlock(block);
            // Slots follow blockstore index, not file order, so each file block is looked up at
            // its record's position.
            const uint64_t slot = diskRecords()[block] * kMiB;
            EXPECT_TRUE(std::equal(expected.begin(), expected.end(), bytes.begin() + long(slot))) << "file block " << block;
        }
    };
    {
        SCOPED_TRACE("blockstore order");
        checkDump({});
    }

    // The rebuilt sequence is what a rebuild leaves in the work folder; before
    // one there is nothing to dump.
    const auto none = run({"dump-blockstore", path, "-o", dir_.file("none.bin"), "--rebuilt"});
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(lineCount(none.err), 1) << none.err;
    EXPECT_TRUE(contains(none.err, "no rebuilt blockstore in the work folder")) << none.err;
    EXPECT_FALSE(std::ifstream(dir_.file("none.bin")).good());

    // A rebuild's result, stood in for by the blockstore's own records.
    orvane::BackupStorage storage;
    // Opening the container under this work root writes the blockstore cache at index 0. Copying
    // it to index 1's path gives --rebuilt the same records, so checkDump's expectations are
    // unchanged; this relies on the CLI finding the work folder under dir_.
    storage.SetWorkRoot(dir_.file("work"));
    ASSERT_EQ(orvane::testing::RunOpening(storage, path).result.outcome, orvane::OpeningOutcome::Opened);
    std::filesystem::copy_file(storage.GetBlockstoreCachePath(0), storage.GetBlockstoreCachePath(1));
    {
        SCOPED_TRACE("rebuilt sequence");
        checkDump({"--rebuilt"});
    }
}

TEST_F(StoredFileCommands, RefusedRequestsGiveOneErrorLineAndLeaveTheContainerAlone)
{
    const std::string path = writeDiskContainer();
    const auto before = ReadWholeFile(path);
    const std::string size = std::to_string(image_.size());
    // The same file named through "/./", so the refusal cannot rest on comparing path strings.
    const std::string sameContainer = dir_.path() + "/./sample.vbk";
    const std::string out = dir_.file("refused.bin");
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // Start size+1 is refused here, whereas start equal to the size succeeds in the extract test.
    const std::vector<Case> cases = {
        {{"extract", path, "disks/disk0.img", "-o", sameContainer}, "is the container itself"},
        {{"dump-blockstore", path, "-o", sameContainer}, "is the container itself"},
        {{"dump-blockstore", path, "-o", sameContainer, "--rebuilt"}, "is the container itself"},
        {{"extract", path, "disks/disk0.img", "-o", out, "--start", std::to_string(image_.size() + 1)},
         "--start " + std::to_string(image_.size() + 1) + " lies beyond its end (" + size + " bytes)"},
        {{"extract", path, "disks/disk0.img", "-o", out, "--start", "10", "--end", "5"}, "--start 10 lies after --end 5"},
        {{"extract", path, "disks/nope.img", "-o", out}, "no item named \"nope.img\" in /disks/"},
        {{"alloc", path, "docs"}, "/docs is not a stored file (type 1, a folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const auto r = run(c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(lineCount(r.err), 1) << r.err;
        EXPECT_EQ(r.err.rfind("orvane-cli: ", 0), 0u) << r.err;
        EXPECT_TRUE(contains(r.err, c.message)) << r.err;
    }
    // The container is byte-compared after all refused requests.
    EXPECT_TRUE(ReadWholeFile(path) == before) << "the container is never written";
    // None of the refused requests may leave an output file behind.
    EXPECT_FALSE(std::ifstream(out).good());

    // Without a work folder caches are off: the records are read from the
    // container, the user is told once, and the file is the stored file.
    const std::string workFolder = nlohmann::json::parse(run({"info", path, "--json"}).out)["workFolder"];
    std::filesystem::remove_all(workFolder);
    orvane::testing::WriteWholeFile(workFolder, {});
    const auto noWorkFolder = run({"extract", path, "disks/disk0.img", "-o", out});
    EXPECT_EQ(noWorkFolder.status, 0) << noWorkFolder.err;
    EXPECT_EQ(lineCount(noWorkFolder.err), 1) << noWorkFolder.err;
    EXPECT_TRUE(contains(noWorkFolder.err, "warning: cannot create the work folder")) << noWorkFolder.err;
    EXPECT_TRUE(contains(noWorkFolder.err, "caches are off")) << noWorkFolder.err;
    // The whole image must come out even with caches off.
    EXPECT_TRUE(ReadWholeFile(out) == image_) << "every block found through the records kept in memory";
}

TEST_F(StoredFileCommands, ProgressLineOnATerminalIsClearedBeforeTheResult)
{
    const std::string path = writeDiskContainer();
    const std::string output = dir_.file("tty.bin"), work = dir_.file("work");
    int master = -1;
    // forkpty gives the child a pseudo-terminal for its standard streams, so the CLI sees a
    // terminal and draws progress. RunCli is bypassed, hence the explicit --work-dir.
    const pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::execl(ORVANE_CLI_PATH, ORVANE_CLI_PATH, "--work-dir", work.c_str(), "extract", path.c_str(), "disks/disk0.img",
                "-o", output.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    std::string seen;
    // One 60 s deadline bounds both the reading loop and the wait for the exit status.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd p{master, POLLIN, 0};
        // Waits at most the time left; a timeout or poll error ends reading.
        if (::poll(&p, 1, int(left.count())) <= 0)
            break;
        char chunk[4096];
        const ssize_t n = ::read(master, chunk, sizeof chunk);
        if (n <= 0)
            break;   // EIO once the child has gone
        seen.append(chunk, size_t(n));
    }
    // The terminal closes a moment before the process has ended.
    int status = 0;
    pid_t ended = 0;
    // Polls for the exit every 10 ms until the deadline, without blocking on a process that may
    // hang.
    while ((ended = ::waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // A process still running is killed and reaped so no child outlives the test.
    if (ended == 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        FAIL() << "extract did not end within 60 s; it printed: " << seen;
    }
    ::close(master);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << seen;
    // The last '%' ends the final progress update; everything after it should be clearing and then
    // the result.
    const size_t lastPercent = seen.rfind('%');
    ASSERT_NE(lastPercent, std::string::npos) << seen;
    EXPECT_TRUE(contains(seen, "\rextract: ")) << seen;
    // After the last percent (and blanks over a longer line before it): a
    // carriage return, blanks over the line, another, then the result.
    const std::string tail = seen.substr(lastPercent + 1);
    const size_t wrote = tail.find("Wrote ");
    ASSERT_NE(wrote, std::string::npos) << seen;
    const std::string clearing = tail.substr(0, wrote);
    // Exactly two carriage returns, the second immediately before "Wrote ", and nothing but blanks
    // between.
    EXPECT_EQ(std::count(clearing.begin(), clearing.end(), '\r'), 2) << clearing;
    EXPECT_EQ(clearing.back(), '\r') << clearing;
    EXPECT_TRUE(std::all_of(clearing.begin(), clearing.end(), [](char c) { return c == ' ' || c == '\r'; })) << clearing;
    // From the first carriage return to the end there must be at least 13 + 2 = 15 characters,
    // enough to blank out "extract: 100%".
    EXPECT_GE(clearing.size() - clearing.find('\r'), std::string("extract: 100%").size() + 2) << "the blanks cover the line";
}

// Both metadata layouts, index pages (format 13) and page chains (format 9):
// the tree lists recursively and a file of several blocks, one of them all
// zeros and the last one short, extracts checked and byte for byte.
TEST_F(StoredFileCommands, BothLayoutsListRecursivelyAndExtractChecked)
{
    for (uint32_t format : {13u, 9u}) {
        SCOPED_TRACE("format " + std::to_string(format));
        // The image is rebuilt each pass with block 1 zeroed, giving four blocks, one all zeros
        // and the last 1000 bytes.
        image_ = PatternData(3 * kMiB + 1000, 7);
        std::fill(image_.begin() + long(kMiB), image_.begin() + long(2 * kMiB), 0);
        orvane::testing::WriteWholeFile(dir_.file("disk.img"), image_);
        ContainerBuilder builder(BuilderOptions::forFormat(format));
        builder.addFile("docs/readme.txt", 3, PatternData(5000, 3));
        builder.addFolder("docs/empty");
        builder.addImageFile("disks/disk0.img", dir_.file("disk.img"));
        const std::string path = dir_.file("layout" + std::to_string(format) + ".vbk");
        builder.write(path);

        const auto listing = run({"ls", path, "-r", "--json"});
        ASSERT_EQ(listing.status, 0) << listing.err;
        std::vector<std::string> paths;
        for (const auto& item : nlohmann::json::parse(listing.out))
            paths.push_back(item["path"]);
        // Listing order is depth first: each folder is followed by its children in the order they
        // were added.
        EXPECT_EQ(paths, (std::vector<std::string>{"docs", "docs/readme.txt", "docs/empty", "disks", "disks/disk0.img"}));

        const std::string output = dir_.file("disk-" + std::to_string(format) + ".img");
        const auto r = run({"extract", path, "disks/disk0.img", "-o", output, "--verify"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(contains(r.out, "Wrote " + std::to_string(image_.size()) + " bytes of /disks/disk0.img")) << r.out;
        EXPECT_TRUE(ReadWholeFile(output) == image_);
    }
}

TEST_F(StoredFileCommands, RealContainerFilesListAndExtractChecked)
{
    const std::string path = orvane::testing::TestdataFile("agent-incremental.vib");
    // TestdataFile gives an empty path when the sample is absent, so the test is skipped rather
    // than failed.
    if (path.empty())
        GTEST_SKIP() << "sample container not present";
    const auto listing = run({"ls", path, "--recursive", "--json"});
    ASSERT_EQ(listing.status, 0) << listing.err;
    std::string summary, disk;
    uint64_t summarySize = 0;
    for (const auto& item : nlohmann::json::parse(listing.out)) {
        if (item["name"] == "summary.xml") {
            summary = item["path"];
            summarySize = item["size"];
        }
        // Items of type 5 are taken as the disk; if several exist, the last one listed wins.
        if (item["type"] == 5)
            disk = item["path"];
    }
    ASSERT_FALSE(summary.empty());
    ASSERT_FALSE(disk.empty());

    // A small file in one block, stored as it is.
    const auto alloc = run({"alloc", path, summary, "--json"});
    ASSERT_EQ(alloc.status, 0) << alloc.err;
    const auto rows = nlohmann::json::parse(alloc.out)["blocks"];
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["found"], true);
    const std::string output = dir_.file("summary.xml");
    const auto r = run({"extract", path, summary, "-o", output, "--verify"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto bytes = ReadWholeFile(output);
    ASSERT_EQ(bytes.size(), summarySize);
    // Compares the first 11 bytes, which assumes the file holds at least that many; the size check
    // above already matched the listed size.
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 11), "<OibSummary");

    // The incremental disk lists only the blocks it changed, by their number in the disk.
    const auto diskDoc = nlohmann::json::parse(run({"alloc", path, disk, "--json"}).out);
    const auto& diskRows = diskDoc["blocks"];
    ASSERT_EQ(diskRows.size(), 8u);
    // The rest of the disk is absent: before the first block, in the gaps, after the last up to its size.
    const auto& absent = diskDoc["absent"];
    ASSERT_FALSE(absent.empty());
    EXPECT_EQ(absent[0]["from"], 0);
    EXPECT_EQ(absent[0]["to"], 953768);
    EXPECT_EQ(absent[1]["from"], 953771);
    EXPECT_EQ(absent.back()["to"], 953868) << "the disk spans 953,869 blocks";
    // The first two changed blocks are adjacent and the third is not. The range first to first+3
    // therefore covers three blocks, and block first+2 is absent, giving "1 of the 3 blocks".
    const uint64_t first = diskRows[0]["block"];
    ASSERT_EQ(diskRows[1]["block"], first + 1);
    ASSERT_NE(diskRows[2]["block"], first + 2);
    const std::string start = std::to_string(first * kMiB), end = std::to_string((first + 3) * kMiB);
    const auto part = run({"extract", path, disk, "-o", dir_.file("part.img"), "--start", start, "--end", end, "--verify"});
    // Status 3 marks blocks absent by design, distinct from status 2 for damaged or missing stored
    // bytes.
    ASSERT_EQ(part.status, 3) << "absent by design: the increment does not hold that block; " << part.err;
    EXPECT_EQ(lineCount(part.err), 1) << part.err;
    EXPECT_TRUE(contains(part.err, "warning: " + path + ": /" + disk + ": 1 of the 3 blocks of the range are not in its block list"))
        << part.err;
    const auto partBytes = ReadWholeFile(dir_.file("part.img"));
    // The file is written at full range length even with a block missing.
    ASSERT_EQ(partBytes.size(), 3 * kMiB);
    // Bytes 3 to 10 of the first extracted block.
    EXPECT_EQ(std::string(partBytes.begin() + 3, partBytes.begin() + 11), "NTFS    ") << "a partition's boot sector";
    // The third block, the absent one, is written as zeros.
    EXPECT_TRUE(std::all_of(partBytes.begin() + long(2 * kMiB), partBytes.end(), [](uint8_t b) { return b == 0; }));
}
