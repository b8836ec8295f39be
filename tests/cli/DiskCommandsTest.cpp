// orvane-cli disk: partition tables and file systems of disk images, read
// as local images and as disks stored in built containers, held against
// The Sleuth Kit.

#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "CliRunner.h"
#include "ExternalTool.h"
#include "PartitionedImage.h"
#include "TestContainers.h"

using orvane::testing::BuilderOptions;
using orvane::testing::ContainerBuilder;
using orvane::testing::HaveProgram;
using orvane::testing::TempDir;

namespace {

constexpr uint64_t kMiB = 1 << 20;

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

const char kMbrScript[] =
    "label: dos\nstart=2048, size=8192, type=7\nstart=10240, size=40000, type=5\nstart=51200, size=4096, type=83\n"
    "start=12288, size=4096, type=83\nstart=18432, size=4096, type=7\nstart=24576, size=2048, type=83\n";
const char kGptScript[] =
    "label: gpt\nstart=2048, size=4096, type=C12A7328-F81F-11D2-BA4B-00A0C93EC93B\n"
    "start=8192, size=4096, type=EBD0A0A2-B9E5-4433-87C0-68B6B72699C7\n"
    "start=16384, size=4096, type=0FC63DAF-8483-4772-8E79-3D69D8477DE4\n"
    "start=24576, size=4096, type=E3C9E316-0B5C-4DB8-817D-F92DF00215AE\n"
    "start=32768, size=4096, type=0FC63DAF-8483-4772-8E79-3D69D8477DE4\n"
    "start=40960, size=8192, type=EBD0A0A2-B9E5-4433-87C0-68B6B72699C7\n";

class DiskCommands : public ::testing::Test {
protected:
    CommandResult run(const std::vector<std::string>& args) { return RunCli(dir_.path(), args); }

    // The image wrapped in a container as the stored file disks/disk0.img.
    std::string wrap(const std::string& image)
    {
        BuilderOptions options;
        options.fullTableEntryCounts = true;
        ContainerBuilder builder(options);
        builder.addImageFile("disks/disk0.img", image);
        const std::string path = dir_.file("backup.vbk");
        builder.write(path);
        return path;
    }

    TempDir dir_;
};

} // namespace

TEST_F(DiskCommands, PartitionsOfSfdiskTablesMatchMmlsFromAnImageAndFromABackup)
{
    if (!HaveProgram("sfdisk") || !HaveProgram("mmls"))
        GTEST_SKIP() << "sfdisk or mmls (sleuthkit) is not installed";
    for (const char* script : {kMbrScript, kGptScript}) {
        SCOPED_TRACE(script);
        const std::string image = dir_.file("disk.img");
        ASSERT_TRUE(orvane::testing::MakePartitionedImage(image, 32 * kMiB, script));
        const auto local = run({"disk", "partitions", "--image", image, "--json"});
        ASSERT_EQ(local.status, 0) << local.err;
        EXPECT_TRUE(local.err.empty()) << local.err;
        const auto stored = run({"disk", "partitions", wrap(image), "disks/disk0.img", "--json"});
        ASSERT_EQ(stored.status, 0) << stored.err;
        EXPECT_EQ(stored.out, local.out) << "the same disk read through the backup";

        std::vector<std::pair<uint64_t, uint64_t>> ours, theirs;
        const auto rows = nlohmann::json::parse(local.out);
        for (size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i]["index"], i);
            ours.push_back({rows[i]["firstLba"], rows[i]["sectors"]});
            const uint64_t first = rows[i]["firstLba"], sectors = rows[i]["sectors"], last = rows[i]["lastLba"];
            EXPECT_EQ(last, first + sectors - 1);
            EXPECT_EQ(rows[i]["tableGives"], rows[i]["table"] == "gpt" ? "lastLba" : "sectors");
        }
        for (const auto& p : orvane::testing::MmlsPartitions(image))
            theirs.push_back({p.start, p.length});
        std::sort(ours.begin(), ours.end());
        EXPECT_EQ(ours, theirs);
    }
    // The text form names the types.
    const std::string image = dir_.file("disk.img");
    ASSERT_TRUE(orvane::testing::MakePartitionedImage(image, 32 * kMiB, kMbrScript));
    const auto text = run({"disk", "partitions", "--image", image});
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_TRUE(contains(text.out, "    0     7  Microsoft Basic Data  mbr           2048     8192     10239")) << text.out;
    EXPECT_TRUE(contains(text.out, "    2   131  Linux                 logical      12288     4096     16383")) << text.out;
}

TEST_F(DiskCommands, RefusesWhatHoldsNoFileSystemAndNamesWhy)
{
    if (!HaveProgram("sfdisk"))
        GTEST_SKIP() << "sfdisk is not installed";
    const std::string image = dir_.file("disk.img");
    ASSERT_TRUE(orvane::testing::MakePartitionedImage(image, 32 * kMiB, kGptScript));
    struct Case {
        std::vector<std::string> args;
        const char* error;
    };
    const std::vector<Case> cases = {
        {{"disk", "ls", "--image", image, "--partition", "0"}, "partition 0: partition type 239 holds no file system this reader opens"},
        {{"disk", "ls", "--image", image, "--partition", "6"}, "no partition 6 (the disk has 6"},
        {{"disk", "stat", "--image", image, "--partition", "0"}, "give the PATH in the partition or --node N"},
        {{"disk", "partitions"}, "give the disk as --image FILE or as BACKUP PATH"},
        {{"disk", "partitions", "--image", dir_.file("missing.img")}, "missing.img"},
        {{"disk", "extract", "--image", image, "--partition", "2", "/x", "-o", image}, "is the disk's own file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        const auto r = run(c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(contains(r.err, c.error)) << r.err;
    }
}

TEST_F(DiskCommands, TableThatTheBackupDoesNotHoldIsNotReadFromZeros)
{
    // An incremental disk that holds its second block only: LBA 0 is absent.
    std::vector<uint8_t> table(kMiB, 0);
    table[510] = 0x55;
    table[511] = 0xAA;
    ContainerBuilder builder;
    builder.addIncrementDisk("disks/disk0.img", 4 * kMiB, {{1, table}});
    const std::string path = dir_.file("increment.vbk");
    builder.write(path);
    const auto r = run({"disk", "partitions", path, "disks/disk0.img"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.err, "the partition table at LBA 0 cannot be read (absent")) << r.err;

    // A disk without any table: an empty listing, said plainly, exit 0.
    const std::string blank = dir_.file("blank.img");
    orvane::testing::WriteWholeFile(blank, std::vector<uint8_t>(kMiB, 0));
    const auto empty = run({"disk", "partitions", "--image", blank, "--json"});
    EXPECT_EQ(empty.status, 0);
    EXPECT_EQ(nlohmann::json::parse(empty.out).size(), 0u);
    EXPECT_TRUE(contains(empty.err, "warning: " + blank + ": no partition table")) << empty.err;
}

namespace {

// test13.vbk unpacked into `folder`, or "" when the sample is not there.
std::string unpackedTest13(const TempDir& folder)
{
    const std::string packed = orvane::testing::TestdataFile("test13.vbk.gz");
    if (packed.empty())
        return {};
    const auto unpacked = orvane::testing::RunProgram({"gzip", "-dc", packed});
    if (unpacked.status != 0)
        return {};
    const std::string path = folder.file("test13.vbk");
    orvane::testing::WriteWholeFile(path, std::vector<uint8_t>(unpacked.out.begin(), unpacked.out.end()));
    return path;
}

// The stored disk of a sample: the one stored file of type 3 or 5 whose name is `name`.
std::string storedFile(CommandResult listing, const std::string& name)
{
    for (const auto& item : nlohmann::json::parse(listing.out))
        if (item["name"] == name)
            return item["path"];
    return {};
}

const char kTest13Disk[] = "8b14f74c-360d-4d7a-98f7-7f4c5e737eb7";

} // namespace

// The real samples: test13.vbk stores a small GPT disk with one NTFS
// partition; agent-incremental.vib an incremental disk that does not hold
// the blocks of its partition table.
TEST_F(DiskCommands, RealBackupsStoredDisks)
{
    const std::string test13 = unpackedTest13(dir_);
    const std::string incremental = orvane::testing::TestdataFile("agent-incremental.vib");
    if (test13.empty() || incremental.empty())
        GTEST_SKIP() << "sample containers not present";
    const std::string disk = storedFile(run({"ls", test13, "--recursive", "--json"}), kTest13Disk);
    ASSERT_FALSE(disk.empty());
    const auto partitions = run({"disk", "partitions", test13, disk, "--json"});
    ASSERT_EQ(partitions.status, 0) << partitions.err;
    const auto rows = nlohmann::json::parse(partitions.out);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["typeCode"], 235);
    EXPECT_EQ(rows[0]["table"], "gpt");
    EXPECT_EQ(rows[0]["firstLba"], 128);
    EXPECT_EQ(rows[0]["lastLba"], 6271);

    const auto listing = run({"ls", incremental, "--recursive", "--json"});
    std::string increment;
    for (const auto& item : nlohmann::json::parse(listing.out))
        if (item["type"] == 5)
            increment = item["path"];
    ASSERT_FALSE(increment.empty());
    const auto absent = run({"disk", "partitions", incremental, increment});
    EXPECT_EQ(absent.status, 1);
    EXPECT_TRUE(contains(absent.err, "the partition table at LBA 0 cannot be read (absent")) << absent.err;
}
