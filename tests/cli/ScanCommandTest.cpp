// orvane-cli scan on damaged containers and on files that are none.

#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "CliRunner.h"
#include "TestContainers.h"

using orvane::testing::ContainerBuilder;
using orvane::testing::TempDir;

namespace {

constexpr uint32_t kMiB = 1048576;
const std::string kVerdict = "File is inconsistent or is not a Veeam Backup File.";

class CliScan : public ::testing::Test {
protected:
    CommandResult run(const std::vector<std::string>& args) { return RunCli(dir_.path(), args); }

    // A container whose header and both metadata slots are zeros.
    std::string writeWiped()
    {
        ContainerBuilder builder;
        builder.addFile("Config/settings.xml", 3, orvane::testing::PatternData(5000, 1));
        builder.addFile("disk0.img", 5, orvane::testing::PatternData(12 * kMiB + 5, 2));
        const std::string path = dir_.file("wiped.vbk");
        built_ = builder.write(path);
        ContainerBuilder::fill(path, 0, 0x101000, 0);
        return path;
    }

    TempDir dir_;
    orvane::testing::BuiltContainer built_;
};

} // namespace

TEST_F(CliScan, ScansAContainerWhoseHeaderAndSlotsAreWiped)
{
    const std::string path = writeWiped();
    const std::string blocks = std::to_string(built_.blockOffsets.size());
    const auto r = run({"scan", path});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(r.err.empty()) << r.err;
    EXPECT_NE(r.out.find("Metadata:           unusable (Volume Error Bad Snapshot Data)\n"
                         "Scan:               finished\n"
                         "Bytes scanned:      " + std::to_string(built_.size) + " of " + std::to_string(built_.size)),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("  Bank headers:       2\n"), std::string::npos) << r.out;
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
    EXPECT_EQ(uint64_t(st.st_size), doc["records"]["total"].get<uint64_t>() * 34);

    // The rebuild follows the scan. With the root folder's reference wiped
    // with the slots, the stored files come back as lost files, each as long
    // as the blocks its table lists (disk0.img: 13 blocks).
    const auto& rebuilt = doc["rebuild"];
    EXPECT_EQ(rebuilt["code"], 2);
    EXPECT_EQ(rebuilt["blockstoreRecords"], built_.blockOffsets.size());
    EXPECT_EQ(rebuilt["virtualRoot"], true);
    std::vector<uint64_t> sizes;
    for (const auto& item : rebuilt["items"]) {
        EXPECT_EQ(item["lost"], true);
        sizes.push_back(item["size"]);
    }
    EXPECT_NE(std::find(sizes.begin(), sizes.end(), 13 * kMiB), sizes.end());
    EXPECT_NE(r.out.find("Lost files (no root folder could be read):\n"), std::string::npos) << r.out;
}

TEST_F(CliScan, FilesThatAreNoContainerGetTheVerdict)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool random;
    };
    const Case cases[] = {
        {"random.bin", {}, true},
        {"empty.bin", {}, false},
        {"text.txt", std::vector<uint8_t>(kMiB + 7, 'a'), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir_.file(c.name);
        orvane::testing::WriteWholeFile(path, c.bytes);
        if (c.random)
            ContainerBuilder::fillRandom(path, 0, 3 * kMiB + 333, 9);
        const auto r = run({"scan", path});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "orvane-cli: " + path + ": " + kVerdict + "\n");
        EXPECT_NE(r.out.find("Compressed blocks:  0\n"), std::string::npos) << r.out;

        const auto json = run({"scan", path, "--json", "--rescan"});
        EXPECT_EQ(json.status, 1);
        const auto doc = nlohmann::json::parse(json.out);
        EXPECT_EQ(doc["consistent"], false);
        EXPECT_EQ(doc["verdict"], kVerdict);
        // Scanned and found to be none, it stays none when the scan is reused.
        EXPECT_EQ(run({"scan", path}).status, 1);
    }
    const auto missing = run({"scan", dir_.file("missing.vbk")});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("No such file"), std::string::npos) << missing.err;
}

TEST_F(CliScan, CtrlCStopsTheScanAndKeepsItsRecords)
{
    // 64 GiB of holes: the scan is still running when the interrupt comes.
    const std::string path = dir_.file("large.bin");
    orvane::testing::WriteWholeFile(path, {});
    ASSERT_EQ(::truncate(path.c_str(), off_t(64ull << 30)), 0);
    // The interrupt is sent once the command has made its work folder (its
    // handler is in place by then), however slowly a sanitizer build starts.
    const std::string work = dir_.file("work");
    const std::string command = "timeout 60 sh -c '" + std::string(ORVANE_CLI_PATH) + " --work-dir " + work
        + " scan --json " + path + " >" + dir_.file("out.txt") + " 2>" + dir_.file("err.txt")
        + " & pid=$!; i=0; while [ ! -d " + work + " ] && [ $i -lt 600 ]; do sleep 0.05; i=$((i+1)); done;"
        + " sleep 0.2; kill -INT $pid; wait $pid; exit $?'";
    const int raw = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(raw));
    EXPECT_EQ(WEXITSTATUS(raw), 130) << slurp(dir_.file("err.txt"));
    const auto doc = nlohmann::json::parse(slurp(dir_.file("out.txt")));
    EXPECT_EQ(doc["scan"], "stopped");
    EXPECT_TRUE(doc["consistent"].is_null());
    EXPECT_LT(doc["bytesScanned"].get<uint64_t>(), 64ull << 30);
    const std::string records = doc["recordsFile"];
    struct stat st {};
    EXPECT_EQ(::stat(records.c_str(), &st), 0);
    const std::string finished = records.substr(0, records.rfind('/')) + "/status.dat";
    EXPECT_NE(::stat(finished.c_str(), &st), 0) << "a stopped scan is not marked finished";
    EXPECT_NE(slurp(dir_.file("err.txt")).find("scan stopped at offset"), std::string::npos);
}
