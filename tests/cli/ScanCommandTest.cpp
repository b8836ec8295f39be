// orvane-cli scan on damaged containers and on files that are none.

#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "CliRunner.h"
#include "Sha256Hex.h"
#include "TestContainers.h"

using orvane::testing::ContainerBuilder;
using orvane::testing::TempDir;

namespace {

// One MiB in bytes; sizes of test data and lost files are given in these units.
constexpr uint32_t kMiB = 1048576;
// The exact message the CLI prints for a file it cannot read as a container, checked word for word
// on standard error and in the JSON verdict.
const std::string kVerdict = "File is inconsistent or is not a Veeam Backup File.";

class CliScan : public ::testing::Test {
protected:
    CommandResult run(const std::vector<std::string>& args) { return RunCli(dir_.path(), args); }

    // A container whose header and both metadata slots are zeros.
    std::string writeWiped()
    {
        // Two stored files: a 5000-byte settings file and a disk of 12 MiB plus 5 bytes, which
        // needs 13 blocks.
        ContainerBuilder builder;
        builder.addFile("Config/settings.xml", 3, orvane::testing::PatternData(5000, 1));
        builder.addFile("disk0.img", 5, orvane::testing::PatternData(12 * kMiB + 5, 2));
        const std::string path = dir_.file("wiped.vbk");
        // built_ is taken before the wipe. The wipe writes zeros in place, so the file's length
        // and block offsets stay as built.
        built_ = builder.write(path);
        ContainerBuilder::fill(path, 0, 0x101000, 0);
        return path;
    }

    // Each file of `folder` extracts from a new process with its SHA-256.
    template <size_t N>
    void expectExtracted(const std::string& path, const std::string& folder,
                         const std::pair<const char*, const char*> (&files)[N])
    {
        // Each file is extracted by its own CLI run. folder must end with '/', because it is
        // joined directly to the name. A failed ASSERT returns from this helper, so the remaining
        // files are not checked.
        for (const auto& [name, sha] : files) {
            SCOPED_TRACE(name);
            const std::string out = dir_.file(std::string(name) + ".out");
            const auto r = run({"extract", path, folder + name, "-o", out});
            ASSERT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(orvane::testing::Sha256Hex(orvane::testing::ReadWholeFile(out)), sha);
        }
    }

    TempDir dir_;
    orvane::testing::BuiltContainer built_;
};

} // namespace

TEST_F(CliScan, ScansAContainerWhoseHeaderAndSlotsAreWiped)
{
    const std::string path = writeWiped();
    // The number of compressed blocks the builder wrote, as text for the output checks.
    const std::string blocks = std::to_string(built_.blockOffsets.size());
    const auto r = run({"scan", path});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(r.err.empty()) << r.err;
    // The metadata is reported unusable, and the scan reads every byte: bytes scanned equals the
    // container's size.
    EXPECT_NE(r.out.find("Metadata:           unusable (Volume Error Bad Snapshot Data)\n"
                         "Scan:               finished\n"
                         "Bytes scanned:      " + std::to_string(built_.size) + " of " + std::to_string(built_.size)),
              std::string::npos)
        << r.out;
    // The count of 2 bank headers matches the JSON records count checked below.
    EXPECT_NE(r.out.find("  Bank headers:       2\n"), std::string::npos) << r.out;
    // Compressed blocks appears twice: indented among the records, and at the start of a line as
    // the total. Both must equal the blocks written.
    EXPECT_NE(r.out.find("  Compressed blocks:  " + blocks + "\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\nCompressed blocks:  " + blocks + "\n"), std::string::npos) << r.out;

    // Scanned once: the finished scan is reused until --rescan.
    const auto again = run({"scan", path, "--json"});
    ASSERT_EQ(again.status, 0) << again.err;
    const auto reused = nlohmann::json::parse(again.out);
    EXPECT_EQ(reused["scan"], "reused");
    EXPECT_TRUE(reused["metadataSectors"].is_null());
    EXPECT_EQ(reused["records"]["bankHeaders"], 2);
    EXPECT_EQ(reused["compressedBlocks"], built_.blockOffsets.size());

    // --rescan reads the whole file again and reports everything afresh, including the metadata
    // sector count.
    const auto rescan = run({"scan", path, "--rescan", "--json"});
    ASSERT_EQ(rescan.status, 0) << rescan.err;
    const auto doc = nlohmann::json::parse(rescan.out);
    EXPECT_EQ(doc["scan"], "finished");
    EXPECT_EQ(doc["metadataOpened"], false);
    EXPECT_EQ(doc["consistent"], true);
    EXPECT_EQ(doc["bytesScanned"], built_.size);
    EXPECT_EQ(doc["compressedBlocks"], built_.blockOffsets.size());
    EXPECT_EQ(doc["records"]["compressedBlocks"], built_.blockOffsets.size());
    EXPECT_TRUE(doc["metadataSectors"].is_number());
    EXPECT_LE(doc["metadataSectors"].get<uint64_t>(), built_.blockOffsets.size());
    struct stat st {};
    ASSERT_EQ(::stat(doc["recordsFile"].get<std::string>().c_str(), &st), 0);
    // The records file holds 34 bytes per record, so its size is the record total times 34.
    EXPECT_EQ(uint64_t(st.st_size), doc["records"]["total"].get<uint64_t>() * 34);

    // The rebuild follows the scan. With the root folder's reference wiped
    // with the slots, the stored files come back as lost files, each as long
    // as the blocks its table lists (disk0.img: 13 blocks).
    const auto& rebuilt = doc["rebuild"];
    // The rebuild gives code 2, one blockstore record per compressed block, and a virtual root
    // holding lost items.
    EXPECT_EQ(rebuilt["code"], 2);
    EXPECT_EQ(rebuilt["blockstoreRecords"], built_.blockOffsets.size());
    EXPECT_EQ(rebuilt["virtualRoot"], true);
    std::vector<uint64_t> sizes;
    for (const auto& item : rebuilt["items"]) {
        EXPECT_EQ(item["lost"], true);
        sizes.push_back(item["size"]);
    }
    // 12 MiB + 5 bytes of data rounds up to 13 blocks, so the disk comes back as 13 × 1048576 =
    // 13631488 bytes.
    EXPECT_NE(std::find(sizes.begin(), sizes.end(), 13 * kMiB), sizes.end());
    // The text output of the first scan also lists the lost files.
    EXPECT_NE(r.out.find("Lost files (no root folder could be read):\n"), std::string::npos) << r.out;
}

TEST_F(CliScan, FilesThatAreNoContainerGetTheVerdict)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool random;
    };
    // Random bytes, an empty file, and 1 MiB plus 7 bytes of the letter a; none of them is a
    // container.
    const Case cases[] = {
        {"random.bin", {}, true},
        {"empty.bin", {}, false},
        {"text.txt", std::vector<uint8_t>(kMiB + 7, 'a'), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir_.file(c.name);
        orvane::testing::WriteWholeFile(path, c.bytes);
        // The random case starts as an empty file, and fillRandom writes 3 MiB + 333 bytes into
        // it.
        if (c.random)
            ContainerBuilder::fillRandom(path, 0, 3 * kMiB + 333, 9);
        const auto r = run({"scan", path});
        EXPECT_EQ(r.status, 1);
        // Standard error holds exactly one line: the program name, the path and the verdict.
        EXPECT_EQ(r.err, "orvane-cli: " + path + ": " + kVerdict + "\n");
        EXPECT_NE(r.out.find("Compressed blocks:  0\n"), std::string::npos) << r.out;

        // --rescan makes the JSON run scan again instead of reusing the scan just made.
        const auto json = run({"scan", path, "--json", "--rescan"});
        EXPECT_EQ(json.status, 1);
        const auto doc = nlohmann::json::parse(json.out);
        EXPECT_EQ(doc["consistent"], false);
        EXPECT_EQ(doc["verdict"], kVerdict);
        // Scanned and found to be none, it stays none when the scan is reused.
        EXPECT_EQ(run({"scan", path}).status, 1);
    }
    // A missing file fails with the system's error text.
    const auto missing = run({"scan", dir_.file("missing.vbk")});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("No such file"), std::string::npos) << missing.err;
}

TEST_F(CliScan, CtrlCStopsTheScanAndKeepsItsRecords)
{
    // 64 GiB of holes: the scan is still running when the interrupt comes.
    const std::string path = dir_.file("large.bin");
    orvane::testing::WriteWholeFile(path, {});
    // truncate extends the empty file to 64 << 30 = 68719476736 bytes without writing any data.
    ASSERT_EQ(::truncate(path.c_str(), off_t(64ull << 30)), 0);
    // The interrupt is sent once the command has made its work folder (its
    // handler is in place by then), however slowly a sanitizer build starts.
    const std::string work = dir_.file("work");
    // A shell starts the scan in the background, polls every 0.05 s for the work folder up to 600
    // times (30 s), waits 0.2 s more, then sends SIGINT. It exits with the scan's own status, and
    // timeout 60 bounds the whole shell.
    const std::string command = "timeout 60 sh -c '" + std::string(ORVANE_CLI_PATH) + " --work-dir " + work
        + " scan --json " + path + " >" + dir_.file("out.txt") + " 2>" + dir_.file("err.txt")
        + " & pid=$!; i=0; while [ ! -d " + work + " ] && [ $i -lt 600 ]; do sleep 0.05; i=$((i+1)); done;"
        + " sleep 0.2; kill -INT $pid; wait $pid; exit $?'";
    const int raw = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(raw));
    // 130 is 128 plus SIGINT's number, 2, the exit code for an interrupt.
    EXPECT_EQ(WEXITSTATUS(raw), 130) << slurp(dir_.file("err.txt"));
    const auto doc = nlohmann::json::parse(slurp(dir_.file("out.txt")));
    EXPECT_EQ(doc["scan"], "stopped");
    // A stopped scan gives no consistency verdict, so the field is null.
    EXPECT_TRUE(doc["consistent"].is_null());
    EXPECT_LT(doc["bytesScanned"].get<uint64_t>(), 64ull << 30);
    const std::string records = doc["recordsFile"];
    struct stat st {};
    EXPECT_EQ(::stat(records.c_str(), &st), 0);
    // status.dat sits in the folder of the records file, and only a finished scan may have it.
    const std::string finished = records.substr(0, records.rfind('/')) + "/status.dat";
    EXPECT_NE(::stat(finished.c_str(), &st), 0) << "a stopped scan is not marked finished";
    EXPECT_NE(slurp(dir_.file("err.txt")).find("scan stopped at offset"), std::string::npos);
}

TEST_F(CliScan, AfterTheScanTheOtherCommandsReadTheRebuiltContainer)
{
    const std::string path = writeWiped();
    // The scan must finish first, because the commands below read its rebuild.
    ASSERT_EQ(run({"scan", path}).status, 0);

    // Each command opens the container anew: the finished scan's rebuild
    // stands in for the metadata, and its virtual root lists the lost files.
    const auto info = run({"info", path, "--json"});
    ASSERT_EQ(info.status, 0) << info.err;
    const auto infoDoc = nlohmann::json::parse(info.out);
    EXPECT_EQ(infoDoc["rebuilt"], true);
    EXPECT_EQ(infoDoc["virtualRoot"], true);
    EXPECT_NE(info.err.find("reading the rebuild of the finished scan"), std::string::npos) << info.err;

    const auto ls = run({"ls", path, "--json"});
    ASSERT_EQ(ls.status, 0) << ls.err;
    std::string disk;
    // Each top-level item must be a lost file, with a name starting with LostFile_; the one of 13
    // MiB is the disk.
    for (const auto& item : nlohmann::json::parse(ls.out)) {
        EXPECT_EQ(item["name"].get<std::string>().rfind("LostFile_", 0), 0u) << item;
        if (item["size"] == 13 * kMiB)
            disk = item["name"];
    }
    ASSERT_FALSE(disk.empty()) << ls.out;

    // A lost file is as long as its blocks: the stored bytes, then zeros.
    const auto extract = run({"extract", path, disk, "-o", dir_.file("disk.out")});
    ASSERT_EQ(extract.status, 0) << extract.err;
    // The expected disk is the 12 MiB + 5 bytes written, padded with zeros to the 13 MiB its
    // blocks cover.
    std::vector<uint8_t> expected = orvane::testing::PatternData(12 * kMiB + 5, 2);
    expected.resize(13 * kMiB, 0);
    EXPECT_TRUE(orvane::testing::ReadWholeFile(dir_.file("disk.out")) == expected);

    const auto alloc = run({"alloc", path, disk});
    EXPECT_EQ(alloc.status, 0) << alloc.err;
    // 14 lines are expected: 13 for the disk's blocks and one more.
    EXPECT_EQ(lineCount(alloc.out), 1 + 13) << alloc.out;

    // --rebuilt dumps the rebuilt blockstore, and the file must hold one MiB per compressed block
    // written.
    const auto dump = run({"dump-blockstore", "--rebuilt", path, "-o", dir_.file("dump.raw")});
    ASSERT_EQ(dump.status, 0) << dump.err;
    struct stat st {};
    ASSERT_EQ(::stat(dir_.file("dump.raw").c_str(), &st), 0);
    EXPECT_EQ(uint64_t(st.st_size), built_.blockOffsets.size() * kMiB);
}

TEST_F(CliScan, RecoversTheStoredFilesOfTheRealIncrementalWithItsHeaderAndSlotsWiped)
{
    // Skips when the sample increment is not in the test data; otherwise the test works on a copy,
    // so the sample stays untouched.
    const std::string sample = orvane::testing::TestdataFile("agent-incremental.vib");
    if (sample.empty())
        GTEST_SKIP() << "sample container not present";
    const std::string path = dir_.file("wiped.vib");
    orvane::testing::WriteWholeFile(path, orvane::testing::ReadWholeFile(sample));
    ContainerBuilder::fill(path, 0, 0x101000, 0);
    // Before the scan, info fails on the wiped copy; after it, the files extract through the
    // rebuild.
    ASSERT_EQ(run({"info", path}).status, 1);
    ASSERT_EQ(run({"scan", path}).status, 0);

    // The folder inside the sample that holds the four files, whose SHA-256 values are checked
    // against the extracted bytes.
    const std::string folder = "6745a759-2205-4cd2-b172-8ec8f7e60ef8 (075920a5-8905-ff57-696f-b06ebfc92287)/";
    const std::pair<const char*, const char*> files[] = {
        {"summary.xml", "ba00f950a67ba3b6047896552cb85503fc3502c9fd4e8334aee3cc75d0b0108d"},
        {"digest_66d23fcb-9393-439d-972a-972a132f2a9e", "054e00f876619d001a3c0eeee5caf8db77bf117411405c40dd53bb7b21459533"},
        {"GuestMembers.xml", "02f0f2a368d1525e62af47604b3218ea525cebe10aed970df8c1bc354af71fe0"},
        {"BackupComponents.xml", "3cab6e8f5036f850d3e0f199fa55c57575505f5817370b0b5d933322379ebbe2"},
    };
    expectExtracted(path, folder, files);
}

// An older container (format 9, its metadata in page chains) with its header
// and both slots wiped: the rebuild finds its root folder through the page
// chains, and both files extract with their known SHA-256 values.
TEST_F(CliScan, RecoversAnOlderFormatWhoseHeaderAndSlotsAreWiped)
{
    // Unpacks the gzip sample into dir_, or returns an empty path when it is not there.
    const std::string path = orvane::testing::UnpackedTestdataFile("test9.vbk.gz", dir_);
    if (path.empty())
        GTEST_SKIP() << "sample container not present";
    ContainerBuilder::fill(path, 0, 0x19000, 0);   // the header and the two slots of 2976 banks
    const auto scan = run({"scan", path, "--json"});
    ASSERT_EQ(scan.status, 0) << scan.err;
    const auto doc = nlohmann::json::parse(scan.out);
    // Here the rebuild finds a real root folder rather than a virtual one, and its first item has
    // two children.
    EXPECT_EQ(doc["rebuild"]["virtualRoot"], false);
    EXPECT_EQ(doc["rebuild"]["items"][0]["childCount"], 2);

    const std::string folder =
        "6745a759-2205-4cd2-b172-8ec8f7e60ef8 (78a5467d-87f5-8540-9a84-7569ae2849ad_2d1bb20f-49c1-485d-a689-696693713a5a)/";
    const std::pair<const char*, const char*> files[] = {
        {"DEV__dev_nvme1n1", "337350cac29d2ed34c23ce9fc675950badf85fd2b694791abe6999d36f0dc1b3"},
        {"summary.xml", "d2b8f4d08e57a44b817b57d9c03e670c292e5a21e91fb5895b51e923781175e8"},
    };
    expectExtracted(path, folder, files);
}
