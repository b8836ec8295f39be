// orvane-cli disk: partition tables and file systems of disk images, read
// as local images and as disks stored in built containers, held against
// The Sleuth Kit.

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "CliRunner.h"
#include "ExtImage.h"
#include "ExternalTool.h"
#include "LvmImage.h"
#include "NtfsImage.h"
#include "PartitionedImage.h"
#include "SleuthKit.h"
#include "TestContainers.h"
#include "XfsImage.h"

using orvane::testing::BuilderOptions;
using orvane::testing::ContainerBuilder;
using orvane::testing::HaveProgram;
using orvane::testing::TempDir;

namespace {

// 1 << 20 is computed as an int, and 1048576 fits in it before the conversion to uint64_t.
constexpr uint64_t kMiB = 1 << 20;

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// An sfdisk script for a DOS label. Type 5 at 10240 covers 40000 sectors, up to LBA 50239, and the
// entries at 12288, 18432 and 24576 lie inside it. The text check below shows the one at 12288
// listed as logical.
const char kMbrScript[] =
    "label: dos\nstart=2048, size=8192, type=7\nstart=10240, size=40000, type=5\nstart=51200, size=4096, type=83\n"
    "start=12288, size=4096, type=83\nstart=18432, size=4096, type=7\nstart=24576, size=2048, type=83\n";
// An sfdisk script for a GPT label with six partitions. The last ends at 40960 + 8192 − 1 = 49151,
// inside the 32 MiB (65536-sector) image that the tests make.
const char kGptScript[] =
    "label: gpt\nstart=2048, size=4096, type=C12A7328-F81F-11D2-BA4B-00A0C93EC93B\n"
    "start=8192, size=4096, type=EBD0A0A2-B9E5-4433-87C0-68B6B72699C7\n"
    "start=16384, size=4096, type=0FC63DAF-8483-4772-8E79-3D69D8477DE4\n"
    "start=24576, size=4096, type=E3C9E316-0B5C-4DB8-817D-F92DF00215AE\n"
    "start=32768, size=4096, type=0FC63DAF-8483-4772-8E79-3D69D8477DE4\n"
    "start=40960, size=8192, type=EBD0A0A2-B9E5-4433-87C0-68B6B72699C7\n";

// DiskCommands gives each test a TempDir and a run that executes the CLI there. wrap stores a disk
// image inside a container for the tests that read disks from a backup.
class DiskCommands : public ::testing::Test {
protected:
    CommandResult run(const std::vector<std::string>& args) { return RunCli(dir_.path(), args); }

    // The image wrapped in a container as the stored file disks/disk0.img.
    std::string wrap(const std::string& image)
    {
        // The container always goes to backup.vbk. A second wrap in the same test replaces the
        // backup written by the first.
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
        // The same disk read through a backup must give JSON identical, byte for byte, to the disk
        // read as a local image.
        const auto stored = run({"disk", "partitions", wrap(image), "disks/disk0.img", "--json"});
        ASSERT_EQ(stored.status, 0) << stored.err;
        EXPECT_EQ(stored.out, local.out) << "the same disk read through the backup";

        std::vector<std::pair<uint64_t, uint64_t>> ours, theirs;
        const auto rows = nlohmann::json::parse(local.out);
        for (size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i]["index"], i);
            ours.push_back({rows[i]["firstLba"], rows[i]["sectors"]});
            const uint64_t first = rows[i]["firstLba"], sectors = rows[i]["sectors"], last = rows[i]["lastLba"];
            // The last LBA is first + sectors − 1. For the first MBR entry, 2048 + 8192 − 1 =
            // 10239, as the text line below shows.
            EXPECT_EQ(last, first + sectors - 1);
            // tableGives names the field the table itself stores: GPT stores the last LBA and MBR
            // stores the sector count. The other value is derived from it.
            EXPECT_EQ(rows[i]["tableGives"], rows[i]["table"] == "gpt" ? "lastLba" : "sectors");
        }
        for (const auto& p : orvane::testing::MmlsPartitions(image))
            theirs.push_back({p.start, p.length});
        // The listing is not in start order (the logical at 12288 is index 2), so our pairs are
        // sorted before they are compared with mmls's.
        std::sort(ours.begin(), ours.end());
        EXPECT_EQ(ours, theirs);
    }
    // The text form names the types.
    const std::string image = dir_.file("disk.img");
    ASSERT_TRUE(orvane::testing::MakePartitionedImage(image, 32 * kMiB, kMbrScript));
    const auto text = run({"disk", "partitions", "--image", image});
    ASSERT_EQ(text.status, 0) << text.err;
    // The columns are index, type code, type name, table, first LBA, sectors and last LBA. Spacing
    // is part of the match.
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
    // The cases cover a partition whose type is not read, index 6 of a six-entry GPT (valid
    // indices are 0 to 5), stat with no path, partitions with no disk, a missing image, and
    // extracting onto the disk's own file.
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
    // A 4 MiB increment disk that stores only block 1. LBA 0 lies in block 0, which is absent, so
    // reading the table must fail rather than treat the missing bytes as zeros and report no
    // table.
    builder.addIncrementDisk("disks/disk0.img", 4 * kMiB, {{1, table}});
    const std::string path = dir_.file("increment.vbk");
    builder.write(path);
    const auto r = run({"disk", "partitions", path, "disks/disk0.img"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.err, "the partition table at LBA 0 cannot be read (absent")) << r.err;

    // A disk without any table: an empty listing, said plainly, exit 0.
    const std::string blank = dir_.file("blank.img");
    // A local image of real zeros, by contrast, is a disk without a table: an empty list, a
    // warning naming the file, and exit 0.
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
    // gzip writes the unpacked sample to stdout, so the whole container is held in memory in
    // unpacked.out before it is written out. Any failure gives "" and the caller skips the test.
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
    // The listing is passed by value and parsed here. This returns the path of the first row whose
    // name matches, or "" when no row does.
    for (const auto& item : nlohmann::json::parse(listing.out))
        if (item["name"] == name)
            return item["path"];
    return {};
}

// The name of the stored disk inside test13.vbk.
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
    // 128 to 6271 is 6144 sectors, 6144 × 512 = 3145728 bytes, which is 3 MiB.
    EXPECT_EQ(rows[0]["firstLba"], 128);
    EXPECT_EQ(rows[0]["lastLba"], 6271);

    const auto listing = run({"ls", incremental, "--recursive", "--json"});
    std::string increment;
    // If several items have type 5, the last one listed is used.
    for (const auto& item : nlohmann::json::parse(listing.out))
        if (item["type"] == 5)
            increment = item["path"];
    ASSERT_FALSE(increment.empty());
    // This increment does not hold the block containing LBA 0, so the real sample must fail the
    // same way the built one does.
    const auto absent = run({"disk", "partitions", incremental, increment});
    EXPECT_EQ(absent.status, 1);
    EXPECT_TRUE(contains(absent.err, "the partition table at LBA 0 cannot be read (absent")) << absent.err;
}

// ---- File systems read end to end, against The Sleuth Kit.

namespace {

std::string pattern(size_t size, uint32_t seed)
{
    const auto bytes = orvane::testing::PatternData(size, seed);
    return std::string(bytes.begin(), bytes.end());
}

// The files every file system of these tests holds (path, bytes); a sparse
// file, many entries in one folder and an empty folder are added beside them.
std::vector<std::pair<std::string, std::string>> treeFiles()
{
    // Paths cover a short text file, an empty file, a file of 300 KiB + 7 bytes, one of 3 MiB +
    // 123 bytes, a path five folders deep, a name with spaces and a name with non-ASCII bytes.
    std::vector<std::pair<std::string, std::string>> files = {
        {"docs/readme.txt", "read me\n"},
        {"docs/empty", ""},
        {"data/blob.bin", pattern(300 * 1024 + 7, 1)},
        {"data/big.bin", pattern(3 * kMiB + 123, 2)},
        {"deep/a/b/c/d/leaf.txt", "leaf\n"},
        {"name with spaces.txt", "spaces\n"},
        {"\xC3\xBCn\xC3\xAF" "c\xC3\xB6" "d\xC3\xA9.txt", "unicode\n"},
    };
    // Three hundred small files in one folder make it large. That is why checkAgainstSleuthKit
    // expects at least 300 comparable entries by default.
    for (int i = 0; i < 300; ++i)
        files.push_back({"many/entry" + std::to_string(i) + ".txt", std::to_string(i) + "\n"});
    return files;
}

// The sparse file is 4 MiB: 5000 bytes at 0 and 7000 at 3 MiB. The rest, including the end after
// the second piece, holds no data.
constexpr uint64_t kSparseSize = 4 * kMiB;
constexpr uint64_t kSparsePiece = 3 * kMiB;   // the sparse file holds data at 0 and here

// What a reference listing keeps: allocated files and folders by their
// names; NTFS metadata files ($MFT, $Extend/...), alternate data streams
// ("name:stream") and The Sleuth Kit's virtual entries are left out.
bool comparable(const orvane::testing::FlsEntry& e)
{
    // Deleted entries, every type other than regular file or folder, and names containing ':'
    // (streams) are dropped.
    if (e.deleted || (e.type != 'r' && e.type != 'd') || e.path.find(':') != std::string::npos)
        return false;
    // A path starting with '$' or with any component starting with '$' counts as NTFS metadata.
    // The same rule is applied to our listing below.
    return e.path[0] != '$' && e.path.find("/$") == std::string::npos;
}

// One row of `disk ls --json` reduced to what the comparison uses.
struct ListedRow {
    uint64_t node;
    uint64_t size;
    bool folder;
};

// DiskFileSystems builds file system images, asks The Sleuth Kit for a reference reading, and
// holds the CLI's listing and extraction against it. The counters keep the output folders of
// repeated readings and extractions apart.
class DiskFileSystems : public DiskCommands {
protected:
    // An 8 MiB ext2 image with 1 KiB blocks of the folder `tree`; empty when mke2fs fails.
    std::string smallExt2(const std::string& tree)
    {
        // Always writes ext2.img, so a second call replaces the first image. A failure is recorded
        // by the EXPECT, and an empty path tells the caller to stop.
        const std::string image = dir_.file("ext2.img");
        orvane::testing::ExtImageOptions options;
        options.type = "ext2";
        options.blockSize = 1024;
        options.size = "8M";
        const std::string error = orvane::testing::MakeExtImage(tree, image, options);
        EXPECT_EQ(error, "");
        return error.empty() ? image : std::string();
    }

    // The file system image placed at LBA 2048 of a disk that sfdisk lays out
    // with one partition of `type` ("7", "83" or a GPT type GUID after "label: gpt").
    std::string partitioned(const std::string& fileSystem, const std::string& label, const std::string& type)
    {
        // The disk is 4 MiB larger than the file system. The partition starts at LBA 2048, 1 MiB
        // in, which leaves 3 MiB for whatever the table keeps after the partition.
        const uint64_t bytes = std::filesystem::file_size(fileSystem);
        // The file name takes the first four characters of the type ("83", "7", "EBD0"), so the
        // partitioned disks of one test do not overwrite each other.
        const std::string disk = dir_.file("disk-" + type.substr(0, 4) + ".img");
        // bytes / 512 truncates, so a file system whose size is not a multiple of 512 would lose
        // its last partial sector.
        const std::string script = "label: " + label + "\nstart=2048, size=" + std::to_string(bytes / 512) + ", type=" + type + "\n";
        EXPECT_TRUE(orvane::testing::MakePartitionedImage(disk, bytes + 4 * kMiB, script));
        std::ifstream in(fileSystem, std::ios::binary);
        // Opened for both reading and writing, so the disk sfdisk just laid out is not truncated.
        // Only the partition's area is written over.
        std::fstream out(disk, std::ios::binary | std::ios::in | std::ios::out);
        out.seekp(2048 * 512);
        std::vector<char> chunk(kMiB);
        // A short final read fails but still sets gcount. The second arm copies that last partial
        // chunk before the loop ends.
        while (in.read(chunk.data(), long(chunk.size())) || in.gcount() > 0)
            out.write(chunk.data(), in.gcount());
        return disk;
    }

    // The file system at sector `offset` of `image` as The Sleuth Kit reads it:
    // read once per image, then held against every way of reading it here.
    struct SleuthKitReading {
        std::vector<orvane::testing::FlsEntry> entries;   // the comparable ones
        std::string recovered;                             // the files' bytes, by path
    };
    // Calls fls once and keeps the comparable entries. tsk_recover then writes the files into a
    // folder numbered by readings_, so several readings in one test stay apart.
    SleuthKitReading readBySleuthKit(const std::string& image, uint64_t offset)
    {
        SleuthKitReading reading;
        for (auto& e : orvane::testing::FlsEntries(image, offset))
            if (comparable(e))
                reading.entries.push_back(std::move(e));
        reading.recovered = dir_.file("recovered-" + std::to_string(readings_++));
        EXPECT_TRUE(orvane::testing::RecoverAllocatedFiles(image, offset, reading.recovered));
        return reading;
    }

    // Lists and extracts partition `index` through `source` (--image or a
    // backup's stored disk) and holds both against the reference reading.
    void checkAgainstSleuthKit(const SleuthKitReading& reference, uint64_t index,
                               const std::vector<std::string>& source, size_t atLeast = 300)
    {
        const std::string partition = std::to_string(index);
        std::vector<std::string> args = {"disk", "ls"};
        args.insert(args.end(), source.begin(), source.end());
        args.insert(args.end(), {"--partition", partition, "--recursive", "--json"});
        const auto listed = run(args);
        ASSERT_EQ(listed.status, 0) << listed.err;
        std::map<std::string, ListedRow> ours;
        for (const auto& row : nlohmann::json::parse(listed.out))
            ours[row["path"]] = ListedRow{row["node"], row["size"], row["folder"]};

        std::set<std::string> referencePaths;
        for (const auto& e : reference.entries) {
            SCOPED_TRACE(e.path);
            referencePaths.insert(e.path);
            const auto found = ours.find(e.path);
            // An ASSERT in a void helper returns from the helper only. The calling test goes on to
            // its next reading.
            ASSERT_NE(found, ours.end()) << "listed by fls, not by disk ls";
            EXPECT_EQ(found->second.node, e.node);
            EXPECT_EQ(found->second.folder, e.type == 'd');
            if (e.type == 'r') {
                EXPECT_EQ(found->second.size, e.size);
            }
        }
        // The default of 300 matches the many/ folder. The real sample passes 3.
        EXPECT_GE(referencePaths.size(), atLeast);
        for (const auto& [path, row] : ours)
            if (path[0] != '$' && path.find("/$") == std::string::npos) {
                EXPECT_EQ(referencePaths.count(path), 1u) << path << ": listed by disk ls, not by fls";
            }

        const std::string out = dir_.file("extracted-" + std::to_string(extractions_++));
        args = {"disk", "extract"};
        args.insert(args.end(), source.begin(), source.end());
        args.insert(args.end(), {"--partition", partition, "/", "-o", out});
        const auto extracted = run(args);
        ASSERT_EQ(extracted.status, 0) << extracted.err;
        // A clean extraction writes nothing to stderr.
        EXPECT_TRUE(extracted.err.empty()) << extracted.err;
        for (const auto& e : reference.entries) {
            if (e.type != 'r')
                continue;
            SCOPED_TRACE(e.path);
            const auto bytes = orvane::testing::ReadWholeFile(out + "/" + e.path);
            // tsk_recover writes no empty file.
            const auto theirs = e.size == 0 ? std::vector<uint8_t>{}
                                            : orvane::testing::ReadWholeFile(reference.recovered + "/" + e.path);
            ASSERT_EQ(theirs.size(), e.size) << "what tsk_recover wrote";
            ASSERT_EQ(bytes.size(), theirs.size());
            EXPECT_TRUE(bytes == theirs) << "not the bytes The Sleuth Kit reads";
        }
        // Each extraction is removed once checked, so the repeated readings do not pile up copies
        // of the tree.
        std::filesystem::remove_all(out);
    }

    // Both ways: the disk as a local image and as a stored disk of a backup.
    void checkBothWays(const SleuthKitReading& reference, const std::string& image, uint64_t index)
    {
        {
            SCOPED_TRACE("--image");
            checkAgainstSleuthKit(reference, index, {"--image", image});
        }
        SCOPED_TRACE("stored disk");
        checkAgainstSleuthKit(reference, index, {wrap(image), "disks/disk0.img"});
    }

    int extractions_ = 0;
    int readings_ = 0;
};

bool sleuthKitMissing()
{
    // All three tools are needed: fls lists, tsk_recover extracts and sfdisk lays out the
    // partitioned disks.
    return !HaveProgram("fls") || !HaveProgram("tsk_recover") || !HaveProgram("sfdisk");
}

} // namespace

// One test per ext type: each reads its image four ways.
class ExtFileSystems : public DiskFileSystems, public ::testing::WithParamInterface<const char*> {};

// The tree is written once, made into a 24 MiB image of the parameter's type, read by The Sleuth
// Kit at offset 0, then checked in an MBR partition of type 83 by both routes and finally as a
// bare image.
TEST_P(ExtFileSystems, ListAndExtractAsTheSleuthKitReadsThem)
{
    if (sleuthKitMissing() || !orvane::testing::ToolAvailable("mke2fs"))
        GTEST_SKIP() << "sleuthkit, sfdisk or mke2fs is not installed";
    const std::string tree = dir_.file("tree");
    for (const auto& [path, bytes] : treeFiles())
        orvane::testing::WriteTreeFile(tree + "/" + path, bytes);
    orvane::testing::WriteSparseTreeFile(tree + "/data/sparse.bin", kSparseSize,
                                         {{0, pattern(5000, 3)}, {kSparsePiece, pattern(7000, 4)}});
    std::filesystem::create_directories(tree + "/emptydir");
    const std::string fileSystem = dir_.file(std::string(GetParam()) + ".img");
    orvane::testing::ExtImageOptions options;
    options.type = GetParam();
    options.size = "24M";
    ASSERT_EQ(orvane::testing::MakeExtImage(tree, fileSystem, options), "");
    // The partitioned copies hold these same bytes at LBA 2048, so one reference reading stands
    // for every copy.
    const SleuthKitReading reference = readBySleuthKit(fileSystem, 0);
    {
        SCOPED_TRACE("in an MBR partition");
        checkBothWays(reference, partitioned(fileSystem, "dos", "83"), 0);
    }
    SCOPED_TRACE("bare");
    // A bare file system with no table is also addressed as partition 0.
    checkAgainstSleuthKit(reference, 0, {"--image", fileSystem});
}

// The test names are taken from the parameter, giving one test per ext type.
INSTANTIATE_TEST_SUITE_P(DiskFileSystems, ExtFileSystems, ::testing::Values("ext2", "ext3", "ext4"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

// XFS made by mkfs.xfs from a prototype of the tree: every folder lists as
// xfs_db lists it, every file extracts to the tree's bytes, links are listed
// with their targets and never made, and the file check finds nothing amiss;
// from the bare image and from a backup's stored disk. (A prototype cannot
// name a file with spaces: that one file is left out.)
TEST_F(DiskFileSystems, XfsListsStatsExtractsAndChecksAsXfsDbReadsIt)
{
    if (!orvane::testing::ToolAvailable("mkfs.xfs") || !orvane::testing::ToolAvailable("xfs_db"))
        GTEST_SKIP() << "mkfs.xfs and xfs_db (xfsprogs) are not installed";
    const std::string tree = dir_.file("tree");
    std::map<std::string, std::string> files;
    // The tree gets every file except the one whose path has a space, and `files` records the
    // bytes each extracted file must have.
    for (const auto& [path, bytes] : treeFiles())
        if (path.find(' ') == std::string::npos) {
            orvane::testing::WriteTreeFile(tree + "/" + path, bytes);
            files[path] = bytes;
        }
    // The link target is 603 bytes: "../" followed by 600 'x'.
    const std::string longTarget = "../" + std::string(600, 'x');
    std::filesystem::create_directories(tree + "/links");
    std::filesystem::create_symlink("../docs/readme.txt", tree + "/links/short");
    std::filesystem::create_symlink(longTarget, tree + "/links/long");
    const std::string image = dir_.file("xfs.img");
    orvane::testing::XfsImageOptions options;
    options.size = "48M";
    ASSERT_EQ(orvane::testing::MakeXfsImage(tree, image, options), "");

    const std::vector<std::vector<std::string>> sources = {{"--image", image}, {wrap(image), "disks/disk0.img"}};
    for (const auto& source : sources) {
        SCOPED_TRACE(source[0]);
        // Builds the argument list: command words, then the source arguments, then "--partition
        // 0", then the rest.
        auto args = [&](std::vector<std::string> command, const std::vector<std::string>& rest) {
            command.insert(command.end(), source.begin(), source.end());
            command.push_back("--partition");
            command.push_back("0");
            command.insert(command.end(), rest.begin(), rest.end());
            return command;
        };
        const auto listed = run(args({"disk", "ls"}, {"--recursive", "--json"}));
        ASSERT_EQ(listed.status, 0) << listed.err;
        // Every folder gets a key, even one with no rows, so empty folders are also compared
        // against xfs_db's listing of them.
        std::map<std::string, std::map<std::string, nlohmann::json>> byFolder;   // folder → name → row
        byFolder[""];
        for (const auto& row : nlohmann::json::parse(listed.out)) {
            const std::string path = row["path"];
            const size_t slash = path.rfind('/');
            // The split is at the last slash: "docs/readme.txt" files readme.txt under "docs", and
            // a top-level name goes under "".
            byFolder[slash == std::string::npos ? "" : path.substr(0, slash)][row["name"]] = row;
            if (row["folder"].get<bool>())
                byFolder[path];
        }
        for (const auto& [folder, rows] : byFolder) {
            SCOPED_TRACE("/" + folder);
            const auto shown = orvane::testing::XfsDbListing(image, "/" + folder);
            // Counts must match exactly, so a name listed by only one side fails here before the
            // per-name checks.
            ASSERT_EQ(rows.size(), shown.size());
            for (const auto& [name, entry] : shown) {
                SCOPED_TRACE(name);
                ASSERT_EQ(rows.count(name), 1u);
                const nlohmann::json& row = rows.at(name);
                EXPECT_EQ(row["node"], entry.inode);
                EXPECT_EQ(row["folder"], entry.type == "directory");
                EXPECT_EQ(row["link"], entry.type == "symlink");
            }
        }

        const auto stat = run(args({"disk", "stat"}, {"links/long", "--json"}));
        ASSERT_EQ(stat.status, 0) << stat.err;
        const auto link = nlohmann::json::parse(stat.out);
        EXPECT_TRUE(link["link"].get<bool>());
        EXPECT_EQ(link["linkTarget"], longTarget);
        // 0120777 is octal: the POSIX symbolic-link type bits 0120000 plus permissions 0777.
        EXPECT_EQ(link["mode"], 0120777);
        EXPECT_EQ(link["linkCount"], 1);

        const std::string out = dir_.file("extracted-" + std::to_string(extractions_++));
        const auto extracted = run(args({"disk", "extract"}, {"/", "-o", out}));
        ASSERT_EQ(extracted.status, 0) << extracted.err;
        // Extraction skips each link with a line on stderr and a total on stdout. The tree holds
        // two links.
        EXPECT_TRUE(contains(extracted.err, "links/long: a symbolic link; not made")) << extracted.err;
        EXPECT_TRUE(contains(extracted.out, "(2 symbolic links not made)")) << extracted.out;
        for (const auto& [path, bytes] : files) {
            SCOPED_TRACE(path);
            const auto written = orvane::testing::ReadWholeFile(out + "/" + path);
            EXPECT_TRUE(std::string(written.begin(), written.end()) == bytes);
        }
        // symlink_status is used so that a dangling link would still count as existing. Nothing
        // may be there at all.
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(out + "/links/short")));
        std::filesystem::remove_all(out);

        const auto checked = run(args({"disk", "check"}, {"/"}));
        EXPECT_EQ(checked.status, 0) << checked.err;
    }
}

TEST_F(DiskFileSystems, NtfsListsAndExtractsAsTheSleuthKitReadsIt)
{
    if (sleuthKitMissing())
        GTEST_SKIP() << "sleuthkit or sfdisk is not installed";
    if (const std::string missing = orvane::testing::NtfsToolsMissing(); !missing.empty())
        GTEST_SKIP() << missing;
    const std::string fileSystem = dir_.file("ntfs.img");
    {
        // Files are written through the mount while ntfs exists. unmount must succeed before the
        // image is read.
        orvane::testing::NtfsImage ntfs(fileSystem, dir_.file("mnt"), 24);
        ASSERT_EQ(ntfs.error(), "");
        for (const auto& [path, bytes] : treeFiles()) {
            std::filesystem::create_directories(std::filesystem::path(ntfs.at(path)).parent_path());
            std::ofstream(ntfs.at(path), std::ios::binary) << bytes;
        }
        std::filesystem::create_directories(ntfs.at("emptydir"));
        {
            // Seeking past the end before the second write leaves 5000 to 3 MiB unwritten.
            // resize_file then extends the file to 4 MiB without data.
            std::ofstream sparse(ntfs.at("data/sparse.bin"), std::ios::binary);
            sparse << pattern(5000, 3);
            sparse.seekp(long(kSparsePiece));
            sparse << pattern(7000, 4);
        }
        std::filesystem::resize_file(ntfs.at("data/sparse.bin"), kSparseSize);
        ASSERT_TRUE(ntfs.unmount()) << ntfs.error();
    }
    const SleuthKitReading reference = readBySleuthKit(fileSystem, 0);
    {
        SCOPED_TRACE("in an MBR partition");
        // Partition type 7 in an MBR disk, read both as an image and from a backup.
        checkBothWays(reference, partitioned(fileSystem, "dos", "7"), 0);
    }
    {
        SCOPED_TRACE("in a GPT partition");
        // The GPT copy is read only as a local image.
        checkAgainstSleuthKit(reference, 0,
                              {"--image", partitioned(fileSystem, "gpt", "EBD0A0A2-B9E5-4433-87C0-68B6B72699C7")});
    }
    SCOPED_TRACE("bare");
    checkAgainstSleuthKit(reference, 0, {"--image", fileSystem});
}

namespace {

// Seconds since 1970 as fls -l writes them.
std::string flsTime(int64_t seconds)
{
    const std::time_t time = seconds;
    // gmtime_r converts to UTC, so the text does not depend on the machine's time zone.
    std::tm utc{};
    gmtime_r(&time, &utc);
    char text[40];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S (UTC)", &utc);
    return text;
}

// How fls -l shows an NTFS time of zero: 1601 less 1970, its seconds cut to 32 bits.
const std::string kSleuthKitZeroTime = flsTime(3373865674);

} // namespace

// A folder's index keeps a copy of each name's size and times that can be
// stale (mkntfs leaves the system files' copies at 0 bytes and 1601): the
// listing shows what each node's own record holds, as fls -l does.
TEST_F(DiskFileSystems, NtfsListingShowsEachNodesOwnSizeAndTimes)
{
    if (sleuthKitMissing())
        GTEST_SKIP() << "sleuthkit is not installed";
    if (const std::string missing = orvane::testing::NtfsToolsMissing(); !missing.empty())
        GTEST_SKIP() << missing;
    const std::string fileSystem = dir_.file("ntfs.img");
    {
        orvane::testing::NtfsImage ntfs(fileSystem, dir_.file("mnt"), 8);
        ASSERT_EQ(ntfs.error(), "");
        std::filesystem::create_directories(ntfs.at("folder"));
        // Writing "first" and then appending 70000 bytes makes the file grow after it was created,
        // ending at 70005 bytes as checked below. That is the case where the folder index's copy
        // of the size can lag.
        std::ofstream(ntfs.at("folder/grown.txt"), std::ios::binary) << "first";
        std::ofstream(ntfs.at("folder/grown.txt"), std::ios::binary | std::ios::app) << pattern(70000, 5);
        ASSERT_TRUE(ntfs.unmount()) << ntfs.error();
    }
    const auto listed = run({"disk", "ls", "--image", fileSystem, "--partition", "0", "--recursive", "--json"});
    ASSERT_EQ(listed.status, 0) << listed.err;
    std::map<std::string, nlohmann::json> ours;
    for (const auto& row : nlohmann::json::parse(listed.out))
        ours[row["path"]] = row;
    size_t systemFiles = 0;
    // The same filter as comparable, except that '$' system files are kept, since their sizes and
    // times are the point here.
    for (const auto& e : orvane::testing::FlsEntries(fileSystem, 0)) {
        if (e.deleted || (e.type != 'r' && e.type != 'd') || e.path.find(':') != std::string::npos)
            continue;
        SCOPED_TRACE(e.path);
        const auto found = ours.find(e.path);
        ASSERT_NE(found, ours.end()) << "listed by fls, not by disk ls";
        const nlohmann::json& row = found->second;
        if (e.type == 'r') {
            EXPECT_EQ(row["size"], e.size);
        }
        // The loop's `ours` is an int64_t that shadows the map of the same name for the length of
        // the loop.
        for (const auto& [ours, theirs] : {std::pair<int64_t, std::string>{row["modified"], e.modified},
                                           {row["accessed"], e.accessed}, {row["created"], e.created}}) {
            EXPECT_NE(flsTime(ours).substr(0, 5), "1601-");
            // A time left at zero in the record: the name attribute's copy stands for it here.
            if (theirs != kSleuthKitZeroTime) {
                EXPECT_EQ(flsTime(ours), theirs);
            }
        }
        systemFiles += e.path[0] == '$' ? 1 : 0;
    }
    // mkntfs creates many system files, and at least ten must have passed the checks above.
    EXPECT_GE(systemFiles, 10u);
    EXPECT_EQ(ours["folder/grown.txt"]["size"], 70005);

    const auto text = run({"disk", "ls", "--image", fileSystem, "--partition", "0", "--long"});
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_FALSE(contains(text.out, "1601-")) << text.out;
    const size_t mftEnd = text.out.find("  $MFT\n");
    ASSERT_NE(mftEnd, std::string::npos) << text.out;
    // If $MFT were on the first line, rfind gives npos, and npos + 1 wraps to 0, which is still
    // that line's start.
    const size_t mftLine = text.out.rfind('\n', mftEnd) + 1;
    std::istringstream cells(text.out.substr(mftLine, mftEnd - mftLine));
    std::string node, type, size;
    cells >> node >> type >> size;
    // The --long text and the JSON must agree: node 0, kind "file", and the same size.
    EXPECT_EQ(node + " " + type + " " + size, "0 file " + std::to_string(ours["$MFT"]["size"].get<uint64_t>()));
}

// stat shows the sparse file's holes; a single file extracts to its own bytes.
TEST_F(DiskFileSystems, StatMarksHolesAndExtractWritesOneFile)
{
    if (!orvane::testing::ToolAvailable("mke2fs"))
        GTEST_SKIP() << "mke2fs is not installed";
    const std::string tree = dir_.file("tree");
    const std::string head = pattern(5000, 3), tail = pattern(7000, 4);
    orvane::testing::WriteSparseTreeFile(tree + "/sparse.bin", kSparseSize, {{0, head}, {kSparsePiece, tail}});
    const std::string image = dir_.file("ext4.img");
    ASSERT_EQ(orvane::testing::MakeExtImage(tree, image, {}), "");
    const auto stat = run({"disk", "stat", "--image", image, "--partition", "0", "sparse.bin", "--json"});
    ASSERT_EQ(stat.status, 0) << stat.err;
    const auto node = nlohmann::json::parse(stat.out);
    EXPECT_EQ(node["size"], kSparseSize);
    // The JSON gives a null problem when the node reads cleanly.
    EXPECT_TRUE(node["problem"].is_null());
    bool hole = false;
    // At least one extent must be marked as a hole, given the 4 MiB file holds only 12000 bytes of
    // data.
    for (const auto& extent : node["extents"])
        hole = hole || extent["hole"].get<bool>();
    EXPECT_TRUE(hole) << stat.out;

    const std::string out = dir_.file("sparse.out");
    const auto extracted = run({"disk", "extract", "--image", image, "--partition", "0", "/sparse.bin", "-o", out});
    ASSERT_EQ(extracted.status, 0) << extracted.err;
    // The expected bytes are zeros, with the head at 0 and the tail at 3 MiB.
    std::string expected(kSparseSize, '\0');
    expected.replace(0, head.size(), head);
    expected.replace(kSparsePiece, tail.size(), tail);
    const auto bytes = orvane::testing::ReadWholeFile(out);
    EXPECT_TRUE(std::string(bytes.begin(), bytes.end()) == expected);

    // A destination that is a link is not followed.
    const std::string target = dir_.file("target");
    orvane::testing::WriteWholeFile(target, {'k'});
    std::filesystem::create_symlink(target, dir_.file("link"));
    // The output path is a link to an existing one-byte file. The extraction must refuse it and
    // leave the target's one byte untouched.
    const auto refused = run({"disk", "extract", "--image", image, "--partition", "0", "sparse.bin", "-o", dir_.file("link")});
    EXPECT_EQ(refused.status, 1);
    EXPECT_TRUE(contains(refused.err, "is a symbolic link; not followed")) << refused.err;
    EXPECT_EQ(orvane::testing::ReadWholeFile(target).size(), 1u);
}

// test13.vbk's stored disk: an NTFS partition written by Windows, read from
// the backup, against The Sleuth Kit on the disk extracted whole.
TEST_F(DiskFileSystems, RealBackupsNtfsPartitionReadsAsTheSleuthKitReadsIt)
{
    if (sleuthKitMissing())
        GTEST_SKIP() << "sleuthkit is not installed";
    const std::string test13 = unpackedTest13(dir_);
    if (test13.empty())
        GTEST_SKIP() << "sample container not present";
    const std::string disk = storedFile(run({"ls", test13, "--recursive", "--json"}), kTest13Disk);
    ASSERT_FALSE(disk.empty());
    const std::string image = dir_.file("test13-disk.img");
    // The whole stored disk is extracted first, because The Sleuth Kit cannot read it inside the
    // backup.
    ASSERT_EQ(run({"extract", test13, disk, "-o", image}).status, 0);
    // The reading starts at sector 128, the partition's first LBA, and only 3 comparable entries
    // are required of this small sample.
    checkAgainstSleuthKit(readBySleuthKit(image, 128), 0, {test13, disk}, 3);

    const auto text = run({"disk", "extract", test13, disk, "--partition", "0", "testfile.txt", "-o", dir_.file("t.txt")});
    ASSERT_EQ(text.status, 0) << text.err;
    const auto bytes = orvane::testing::ReadWholeFile(dir_.file("t.txt"));
    // The first 34 bytes of the file are its known sentence.
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 34), "A text file, containing some text.");
}

// The file check reads every byte of every file: an intact disk gives no
// chain error; a disk whose last part is missing gives one per extent that
// reaches into it, as a local image and as a backup's stored disk.
TEST_F(DiskFileSystems, CheckCountsTheExtentsTheDiskCannotDeliver)
{
    if (!orvane::testing::ToolAvailable("mke2fs"))
        GTEST_SKIP() << "mke2fs is not installed";
    const std::string tree = dir_.file("tree");
    orvane::testing::WriteTreeFile(tree + "/docs/a.bin", pattern(8192, 1));
    orvane::testing::WriteTreeFile(tree + "/docs/b.bin", pattern(8192, 2));
    orvane::testing::WriteTreeFile(tree + "/docs/empty.txt", "");
    orvane::testing::WriteTreeFile(tree + "/big.bin", pattern(3 * kMiB, 3));
    // The test fails here if mke2fs could not make the 8 MiB image.
    const std::string image = smallExt2(tree);
    ASSERT_FALSE(image.empty());

    const auto intact = run({"disk", "check", "--image", image, "--partition", "0"});
    ASSERT_EQ(intact.status, 0) << intact.err;
    EXPECT_TRUE(contains(intact.out, "Check Completed.\nFiles: 3\nFolders: 3\n")) << intact.out;   // lost+found too
    EXPECT_TRUE(contains(intact.out, "\nDetected Errors: 0\n")) << intact.out;
    const auto single = run({"disk", "check", "--image", image, "--partition", "0", "docs/a.bin"});
    ASSERT_EQ(single.status, 0) << single.err;
    // Checking one path reads only that file: one file, no folders, 8192 bytes.
    EXPECT_TRUE(contains(single.out, "Files: 1\nFolders: 0\nBytes Read: 8192\n")) << single.out;

    // Cut the image one sector into big.bin's last extent.
    const auto stat = nlohmann::json::parse(run({"disk", "stat", "--image", image, "--partition", "0", "big.bin", "--json"}).out);
    // Keeps the first LBA of the last extent that is not a hole.
    uint64_t lastLba = 0;
    for (const auto& extent : stat["extents"])
        if (!extent["hole"].get<bool>())
            lastLba = extent["firstLba"];
    ASSERT_GT(lastLba, 0u);
    std::vector<uint8_t> bytes = orvane::testing::ReadWholeFile(image);
    // Keeps sectors up to and including lastLba, so only the first sector of big.bin's last extent
    // remains. Everything after it is cut away.
    bytes.resize((lastLba + 1) * 512);
    const std::string cut = dir_.file("cut.img");
    orvane::testing::WriteWholeFile(cut, bytes);

    for (const std::vector<std::string>& source :
         {std::vector<std::string>{"--image", cut}, std::vector<std::string>{wrap(cut), "disks/disk0.img"}}) {
        SCOPED_TRACE(source[0]);
        std::vector<std::string> args{"disk", "check"};
        args.insert(args.end(), source.begin(), source.end());
        args.insert(args.end(), {"--partition", "0"});
        const auto r = run(args);
        // Status 2 means the check ran to the end but found errors.
        EXPECT_EQ(r.status, 2) << r.err;
        const size_t first = r.out.find("CHAIN ERROR :big.bin\n");
        ASSERT_NE(first, std::string::npos) << r.out;
        // Only the last extent reaches past the cut, so big.bin must give exactly one chain error.
        EXPECT_EQ(r.out.find("CHAIN ERROR :big.bin\n", first + 1), std::string::npos) << "one per extent";
        size_t chainErrors = 0;
        for (size_t at = r.out.find("CHAIN ERROR :"); at != std::string::npos; at = r.out.find("CHAIN ERROR :", at + 1))
            ++chainErrors;
        // The summary's error count must equal the number of chain error lines printed.
        EXPECT_TRUE(contains(r.out, "\nDetected Errors: " + std::to_string(chainErrors) + "\n")) << r.out;
    }
}

// A stored disk is read with the default block checks: a byte flipped in a
// plain-stored block under a file is a chain error and makes `disk extract`
// name the block and exit 2; --no-verify reads what is stored, exit 0.
TEST_F(DiskFileSystems, StoredDisksAreReadWithTheDefaultBlockChecks)
{
    if (!orvane::testing::ToolAvailable("mke2fs"))
        GTEST_SKIP() << "mke2fs is not installed";
    const std::string tree = dir_.file("tree");
    orvane::testing::WriteTreeFile(tree + "/big.bin", pattern(3 * kMiB, 3));
    const std::string image = smallExt2(tree);
    ASSERT_FALSE(image.empty());
    const auto stat = nlohmann::json::parse(run({"disk", "stat", "--image", image, "--partition", "0", "big.bin", "--json"}).out);
    // A byte of the file's last extent, past the first MiB block of the
    // image (it holds the file system's own records).
    uint64_t lastLba = 0;
    for (const auto& extent : stat["extents"])
        if (!extent["hole"].get<bool>())
            lastLba = extent["firstLba"];
    // The flipped byte must not fall in the first 1 MiB block, which holds the file system's own
    // records, or the damage would hit those records instead of the file.
    ASSERT_GE(lastLba * 512, kMiB);

    ContainerBuilder builder;
    builder.addImageFile("disks/disk0.img", image, orvane::testing::FileOptions(true));
    const std::string path = dir_.file("plain-disk.vbk");
    const auto built = builder.write(path);
    const uint64_t at = lastLba * 512 + 100;
    // For example, lastLba 4096 gives at = 2097252, which is block 2 at offset 100 within it. That
    // block's record offset plus 100 is the byte changed in the container.
    const uint64_t stored = built.blockOffsets.at(built.files.at("disks/disk0.img").blockstoreIndices.at(at / kMiB)) + at % kMiB;
    const std::vector<uint8_t> bytes = orvane::testing::ReadWholeFile(path);
    // XOR with 0x20 always changes the byte, so the block no longer matches its stored hash.
    ContainerBuilder::overwrite(path, stored, {uint8_t(bytes.at(stored) ^ 0x20)});

    const auto check = run({"disk", "check", path, "disks/disk0.img", "--partition", "0"});
    EXPECT_EQ(check.status, 2) << check.err;
    EXPECT_TRUE(contains(check.out, "CHAIN ERROR :big.bin\n")) << check.out;
    const auto extract = run({"disk", "extract", path, "disks/disk0.img", "--partition", "0", "big.bin", "-o", dir_.file("big.out")});
    EXPECT_EQ(extract.status, 2) << extract.err;
    // The error message names the failing hash check.
    EXPECT_TRUE(contains(extract.err, "MD5 mismatch")) << extract.err;
    const auto unchecked = run({"disk", "extract", path, "disks/disk0.img", "--partition", "0", "big.bin", "-o",
                                dir_.file("unchecked.out"), "--no-verify"});
    EXPECT_EQ(unchecked.status, 0) << unchecked.err;
    // --no-verify skips the block checks, and the same damaged disk reads with exit 0.
    EXPECT_EQ(run({"disk", "check", path, "disks/disk0.img", "--partition", "0", "--no-verify"}).status, 0);
}

// A stored disk of two LVM partitions: its logical volumes follow the
// partitions in the listing, as `lvs` lists them, and every disk command
// reaches a readable one by its name or its number; a kind not read says so.
TEST_F(DiskCommands, LogicalVolumesFollowThePartitionsAndAreAddressedByNameOrNumber)
{
    orvane::testing::LvmDiskLayout layout = orvane::testing::TwoLvmPartitions("orvclivg", 48 * kMiB, 40960, 45056, 49152);
    layout.volumes = {{"lin", {{3, {{0, 0}}}, {3, {{1, 0}}}}}, {"str", {{4, {{0, 8}, {1, 4}}, 64}}}};
    // Adds a third volume, zz, with one "zero" segment of 2 extents. It is listed but cannot be
    // opened.
    layout.extraText = "zz {\nid = \"zzzzzz-zzzz-zzzz-zzzz-zzzz-zzzz-zzzzzz\"\nstatus = [\"READ\", \"VISIBLE\"]\n"
                       "flags = []\nsegment_count = 1\nsegment1 {\nstart_extent = 0\nextent_count = 2\ntype = \"zero\"\n}\n}\n";
    const std::string image = dir_.file("lvm.img");
    const orvane::testing::LvmDisk disk = orvane::testing::MakeLvmDisk(image, layout, dir_.path());
    if (disk.skipped)
        GTEST_SKIP() << disk.problem;
    ASSERT_EQ(disk.problem, "");
    std::string large;
    // The content is 3 MiB of decimal numbers that change throughout the file, so a stripe read
    // from the wrong place would not match.
    for (size_t i = 0; large.size() < 3 * kMiB; ++i)
        large += std::to_string(i) + " ";
    for (const auto& volume : layout.volumes) {
        const std::string tree = dir_.file("tree-" + volume.name);
        orvane::testing::WriteTreeFile(tree + "/" + volume.name + ".txt", "in " + volume.name + "\n");
        orvane::testing::WriteTreeFile(tree + "/deep/large.bin", large);
        orvane::testing::ExtImageOptions options;
        options.size = volume.name == "lin" ? "6M" : "4M";
        ASSERT_EQ(orvane::testing::MakeExtImage(tree, dir_.file("fs-" + volume.name), options), "");
        const auto fs = orvane::testing::ReadWholeFile(dir_.file("fs-" + volume.name));
        // Each volume's file system is written into the disk through that volume's own layout.
        orvane::testing::WriteLogicalVolume(image, layout, disk, volume, std::string(fs.begin(), fs.end()));
    }
    const std::string backup = wrap(image);

    const auto listed = run({"disk", "partitions", backup, "disks/disk0.img", "--json"});
    ASSERT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(listed.err, "");
    const auto rows = nlohmann::json::parse(listed.out);
    // Two partitions, then three logical volumes, which is why the volumes start at index 2.
    ASSERT_EQ(rows.size(), 5u);
    std::vector<std::string> lvs;
    for (size_t i = 2; i < rows.size(); ++i) {
        const std::string name = rows[i]["name"];
        // "vg/lv" becomes "vg lv bytes". Sorted, these lines must equal what lvs printed.
        lvs.push_back(name.substr(0, name.find('/')) + " " + name.substr(name.find('/') + 1) + " "
                      + std::to_string(uint64_t(rows[i]["bytes"])));
        EXPECT_EQ(rows[i]["table"], "lvm");
    }
    std::sort(lvs.begin(), lvs.end());
    std::string lines;
    for (const std::string& line : lvs)
        lines += line + "\n";
    EXPECT_EQ(lines, disk.lvs) << "what lvs lists";
    EXPECT_EQ(rows[2]["kind"], "linear");
    EXPECT_EQ(rows[2]["segments"].size(), 2u);
    EXPECT_EQ(rows[3]["kind"], "striped");
    EXPECT_EQ(rows[4]["kind"], "zero");
    EXPECT_EQ(rows[4]["problem"], "not supported");
    const auto text = run({"disk", "partitions", "--image", image});
    // The zero volume's row shows its problem in the last column.
    EXPECT_TRUE(contains(text.out, "    4  orvclivg/zz     zero        4096  2097152         1  not supported")) << text.out;
    EXPECT_TRUE(contains(text.out, "orvclivg/str: extents 0-3: striped, 2 stripes of 64 sectors: pv0 from extent 8 in "
                                   "partition 0 (LBA 2048), pv1 from extent 4 in partition 1 (LBA 45056)"))
        << text.out;

    // Row 2 is lin, so the name and the number must reach the same volume.
    for (const char* partition : {"orvclivg/lin", "2"}) {
        SCOPED_TRACE(partition);
        const auto ls = run({"disk", "ls", backup, "disks/disk0.img", "--partition", partition, "/"});
        ASSERT_EQ(ls.status, 0) << ls.err;
        EXPECT_TRUE(contains(ls.out, "lin.txt")) << ls.out;
    }
    const std::string out = dir_.file("large.out");
    const auto extract = run({"disk", "extract", backup, "disks/disk0.img", "--partition", "orvclivg/str",
                              "/deep/large.bin", "-o", out});
    ASSERT_EQ(extract.status, 0) << extract.err;
    const auto extracted = orvane::testing::ReadWholeFile(out);
    EXPECT_TRUE(std::string(extracted.begin(), extracted.end()) == large);
    // Row 3 is the striped volume, checked here by number.
    const auto check = run({"disk", "check", backup, "disks/disk0.img", "--partition", "3"});
    EXPECT_EQ(check.status, 0) << check.out << check.err;

    const auto zero = run({"disk", "ls", "--image", image, "--partition", "orvclivg/zz"});
    EXPECT_EQ(zero.status, 1);
    EXPECT_TRUE(contains(zero.err, "partition orvclivg/zz: logical volume orvclivg/zz (zero): not supported")) << zero.err;
    const auto none = run({"disk", "ls", "--image", image, "--partition", "orvclivg/none"});
    EXPECT_EQ(none.status, 1);
    // An unknown volume name is reported as a missing partition, with the count of 5 listed.
    EXPECT_TRUE(contains(none.err, "no partition orvclivg/none (the disk has 5")) << none.err;
}
