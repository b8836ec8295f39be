// orvane-cli disk on LVM2 volume groups made by the real tools: XFS inside a
// logical volume, read as xfs_db reads the file system's own image, and a
// volume group whose physical volumes are two stored disks of one backup.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>

#include "CliRunner.h"
#include "ExtImage.h"
#include "LvmImage.h"
#include "TestContainers.h"
#include "XfsImage.h"

using orvane::testing::BuilderOptions;
using orvane::testing::ContainerBuilder;
using orvane::testing::TempDir;

namespace {

constexpr uint64_t kMiB = 1 << 20;

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// Bytes that differ from one 4 KiB block to the next, so that a block read
// from the wrong place shows.
std::string patternBytes(size_t size, unsigned seed)
{
    std::string bytes;
    bytes.reserve(size);
    for (size_t i = 0; bytes.size() < size; ++i)
        bytes += std::to_string(seed) + ":" + std::to_string(i) + "\n";
    bytes.resize(size);
    return bytes;
}

std::string fileText(const std::string& path)
{
    const auto bytes = orvane::testing::ReadWholeFile(path);
    return std::string(bytes.begin(), bytes.end());
}

class LvmDiskCommands : public ::testing::Test {
protected:
    CommandResult run(const std::vector<std::string>& args) { return RunCli(dir_.path(), args); }

    // The images stored as the files named, in one container.
    std::string store(const std::vector<std::pair<std::string, std::string>>& files, const std::string& name)
    {
        BuilderOptions options;
        options.fullTableEntryCounts = true;
        ContainerBuilder builder(options);
        for (const auto& [path, image] : files)
            builder.addImageFile(path, image);
        const std::string path = dir_.file(name);
        builder.write(path);
        return path;
    }

    TempDir dir_;
};

// The rows `disk ls --recursive --json` gives, by folder and name.
std::map<std::string, std::map<std::string, nlohmann::json>> byFolder(const std::string& json)
{
    std::map<std::string, std::map<std::string, nlohmann::json>> folders;
    folders[""];
    for (const auto& row : nlohmann::json::parse(json)) {
        const std::string path = row["path"];
        const size_t slash = path.rfind('/');
        folders[slash == std::string::npos ? "" : path.substr(0, slash)][row["name"]] = row;
        if (row["folder"].get<bool>())
            folders[path];
    }
    return folders;
}

} // namespace

// XFS made by mkfs.xfs in a logical volume of two segments (one on each
// physical volume of a stored disk): every folder lists as xfs_db lists the
// file system's own image, stat gives each file's size, and every file
// extracts to its bytes. xfs_db then gives a file, a short-form folder and a
// symbolic link attribute forks (local, and one remote): the data forks
// before them are still read where they lie, and the folder's entries end
// where its attribute fork begins.
TEST_F(LvmDiskCommands, XfsInALogicalVolumeReadsAsXfsDbReadsItWithAttributeForksOrNot)
{
    if (!orvane::testing::ToolAvailable("mkfs.xfs") || !orvane::testing::ToolAvailable("xfs_db"))
        GTEST_SKIP() << "mkfs.xfs and xfs_db (xfsprogs) are not installed";
    orvane::testing::LvmDiskLayout layout = orvane::testing::TwoLvmPartitions("xfsvg", 112 * kMiB, 63488, 67584, 159744);
    // Past its sixth MiB the volume lies on the second physical volume.
    const orvane::testing::LvmVolume root{"root", {{6, {{0, 0}}}, {44, {{1, 3}}}}};
    layout.volumes = {root};
    const std::string image = dir_.file("lvm.img");
    const orvane::testing::LvmDisk disk = orvane::testing::MakeLvmDisk(image, layout, dir_.path());
    if (disk.skipped)
        GTEST_SKIP() << disk.problem;
    ASSERT_EQ(disk.problem, "");

    const std::string tree = dir_.file("tree");
    std::map<std::string, std::string> files = {
        {"small.txt", "a small file\n"},
        // Each within one allocation group: mkfs.xfs -p writes a file in one extent.
        {"big.bin", patternBytes(16 * kMiB, 1)},
        {"deep/big2.bin", patternBytes(12 * kMiB, 2)},
        {"deep/a/b/c/leaf.txt", "at the bottom\n"},
        {"deep/short/one.txt", "one\n"},
        {"caf\xc3\xa9-\xe6\x97\xa5\xe6\x9c\xac.txt", "utf-8 name\n"},
    };
    for (int i = 0; i < 300; ++i)
        files["many/entry-" + std::to_string(i) + "-" + std::string(40, 'n')] = std::to_string(i) + "\n";
    for (const auto& [path, bytes] : files)
        orvane::testing::WriteTreeFile(tree + "/" + path, bytes);
    std::filesystem::create_symlink("../small.txt", tree + "/deep/link");
    const std::string fs = dir_.file("fs.img");
    orvane::testing::XfsImageOptions options;
    options.size = "50M";
    ASSERT_EQ(orvane::testing::MakeXfsImage(tree, fs, options), "");

    const auto readAll = [&](const std::string& stage) {
        SCOPED_TRACE(stage);
        orvane::testing::WriteLogicalVolume(image, layout, disk, root, fileText(fs));
        const std::string backup = store({{"disks/disk0.img", image}}, stage + ".vbk");
        auto args = [&](std::vector<std::string> command, const std::vector<std::string>& rest) {
            command.insert(command.end(), {backup, "disks/disk0.img", "--partition", "xfsvg/root"});
            command.insert(command.end(), rest.begin(), rest.end());
            return command;
        };
        const auto listed = run(args({"disk", "ls"}, {"--recursive", "--json"}));
        ASSERT_EQ(listed.status, 0) << listed.err;
        for (const auto& [folder, rows] : byFolder(listed.out)) {
            SCOPED_TRACE("/" + folder);
            const auto shown = orvane::testing::XfsDbListing(fs, "/" + folder);
            ASSERT_EQ(rows.size(), shown.size());
            for (const auto& [name, entry] : shown) {
                SCOPED_TRACE(name);
                ASSERT_EQ(rows.count(name), 1u);
                EXPECT_EQ(rows.at(name)["node"], entry.inode);
                EXPECT_EQ(rows.at(name)["folder"], entry.type == "directory");
                EXPECT_EQ(rows.at(name)["link"], entry.type == "symlink");
            }
        }
        for (const char* path : {"big.bin", "small.txt"}) {
            const auto stat = run(args({"disk", "stat"}, {path, "--json"}));
            ASSERT_EQ(stat.status, 0) << stat.err;
            EXPECT_EQ(nlohmann::json::parse(stat.out)["size"], files[path].size()) << path;
        }
        const auto link = run(args({"disk", "stat"}, {"deep/link", "--json"}));
        ASSERT_EQ(link.status, 0) << link.err;
        EXPECT_EQ(nlohmann::json::parse(link.out)["linkTarget"], "../small.txt");

        const std::string out = dir_.file("out-" + stage);
        const auto extracted = run(args({"disk", "extract"}, {"/", "-o", out}));
        ASSERT_EQ(extracted.status, 0) << extracted.err;
        for (const auto& [path, bytes] : files) {
            SCOPED_TRACE(path);
            EXPECT_TRUE(fileText(out + "/" + path) == bytes);
        }
        std::filesystem::remove_all(out);
    };
    readAll("plain");

    bool ok = false;
    orvane::testing::XfsDb(fs,
                           {"path /small.txt", "attr_set -n user.note -v 20", "path /deep/short",
                            "attr_set -n user.folder -v 40", "path /deep/link", "attr_set -n user.link -v 8",
                            "path /big.bin", "attr_set -n user.large -v 3000"},
                           true, ok);
    ASSERT_TRUE(ok) << "xfs_db attr_set";
    const std::string forks = orvane::testing::XfsDb(
        fs, {"path /small.txt", "print core.forkoff", "path /deep/short", "print core.forkoff core.format",
             "path /big.bin", "print core.aformat"},
        false, ok);
    ASSERT_TRUE(ok);
    EXPECT_FALSE(contains(forks, "core.forkoff = 0\n")) << forks;
    EXPECT_TRUE(contains(forks, "core.format = 1 (local)")) << forks;
    EXPECT_TRUE(contains(forks, "core.aformat = 2 (extents)")) << forks;
    readAll("attributes");
}

// A group over two stored disks is read across them from either disk: the
// listing of each names the volume, readable, and the disks it spans, and
// the file crossing them extracts to its bytes. With one disk stored alone,
// or read as a local image, the volume names the physical volume missing
// and is not read. A disk stored twice offers its physical volume twice: the
// second is named and not read.
TEST_F(LvmDiskCommands, AGroupOverTwoStoredDisksIsAssembledAcrossThem)
{
    // One group over two 24 MiB disks, each a physical volume, and one linear
    // volume over all their extents (as lvcreate -l 100%FREE lays it out),
    // each keeping its first MiB for its label and metadata: an ext4 file
    // system whose large file crosses from the first disk to the second.
    constexpr uint64_t kDiskBytes = 24 * kMiB;
    orvane::testing::LvmDiskLayout layout = orvane::testing::TwoWholeDiskVolumes("spanvg", kDiskBytes);
    const orvane::testing::LvmVolume data{"data", {{23, {{0, 0}}}, {23, {{1, 0}}}}};
    layout.volumes = {data};
    const std::string both = dir_.file("both.img");
    const orvane::testing::LvmDisk made = orvane::testing::MakeLvmDisk(both, layout, dir_.path());
    if (made.skipped)
        GTEST_SKIP() << made.problem;
    ASSERT_EQ(made.problem, "");
    const std::string large = patternBytes(30 * kMiB, 7);
    const std::string tree = dir_.file("tree");
    orvane::testing::WriteTreeFile(tree + "/large.bin", large);
    orvane::testing::WriteTreeFile(tree + "/notes/first.txt", "first\n");
    orvane::testing::ExtImageOptions options;
    options.size = "46M";
    ASSERT_EQ(orvane::testing::MakeExtImage(tree, dir_.file("fs.img"), options), "");
    orvane::testing::WriteLogicalVolume(both, layout, made, data, fileText(dir_.file("fs.img")));
    const std::string disk0 = dir_.file("disk0.img"), disk1 = dir_.file("disk1.img");
    orvane::testing::SplitImage(both, kDiskBytes, disk0, disk1);
    const std::string other = dir_.file("other.img");
    orvane::testing::WriteTreeFile(other, std::string(2 * kMiB, '\0'));

    const std::string backup
        = store({{"disks/disk0.img", disk0}, {"disks/other.img", other}, {"disks/disk1.img", disk1}},
                "both.vbk");
    for (const char* stored : {"disks/disk0.img", "disks/disk1.img"}) {
        SCOPED_TRACE(stored);
        const auto listed = run({"disk", "partitions", backup, stored, "--json"});
        ASSERT_EQ(listed.status, 0) << listed.err;
        EXPECT_EQ(listed.err, "");
        const auto rows = nlohmann::json::parse(listed.out);
        ASSERT_EQ(rows.size(), 1u) << listed.out;
        EXPECT_EQ(rows[0]["name"], "spanvg/data");
        EXPECT_EQ(rows[0]["readable"], true) << rows[0].dump();
        EXPECT_EQ(rows[0]["bytes"], 46 * kMiB);
        EXPECT_EQ(rows[0]["disks"], nlohmann::json::array({"/disks/disk0.img", "/disks/disk1.img"}));
        const auto text = run({"disk", "partitions", backup, stored});
        EXPECT_TRUE(contains(text.out, "spanvg/data: spans /disks/disk0.img, /disks/disk1.img")) << text.out;
        const bool first = std::string(stored) == "disks/disk0.img";
        EXPECT_TRUE(contains(text.out, first ? "pv0 from extent 0 in the whole disk\n"
                                             : "pv0 from extent 0 in the whole disk of /disks/disk0.img\n"))
            << text.out;
        EXPECT_TRUE(contains(text.out, first ? "pv1 from extent 0 in the whole disk of /disks/disk1.img\n"
                                             : "pv1 from extent 0 in the whole disk\n"))
            << text.out;

        const std::string out = dir_.file(std::string("large-") + stored[10]);
        const auto extracted
            = run({"disk", "extract", backup, stored, "--partition", "spanvg/data", "/large.bin", "-o", out});
        ASSERT_EQ(extracted.status, 0) << extracted.err;
        EXPECT_TRUE(fileText(out) == large);
        const auto ls = run({"disk", "ls", backup, stored, "--partition", "0", "/notes"});
        ASSERT_EQ(ls.status, 0) << ls.err;
        EXPECT_TRUE(contains(ls.out, "first.txt")) << ls.out;
    }

    struct Alone {
        std::vector<std::string> source;
        const char* missing;   // what the listing's warning says of the second volume
    };
    const std::string alone = store({{"disks/disk0.img", disk0}, {"disks/other.img", other}}, "alone.vbk");
    const std::vector<Alone> cases = {
        {{alone, "disks/disk0.img"}, "is not on this disk nor on any of the 1 other stored disks"},
        {{"--image", disk0}, "is not on this disk"},
    };
    for (const Alone& c : cases) {
        SCOPED_TRACE(c.source[0]);
        std::vector<std::string> args = {"disk", "partitions", "--json"};
        args.insert(args.end(), c.source.begin(), c.source.end());
        const auto listed = run(args);
        ASSERT_EQ(listed.status, 0) << listed.err;
        EXPECT_TRUE(contains(listed.err, "volume group spanvg: physical volume pv1 (uuid ")) << listed.err;
        EXPECT_TRUE(contains(listed.err, c.missing)) << listed.err;
        const auto rows = nlohmann::json::parse(listed.out);
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0]["readable"], false);
        EXPECT_TRUE(contains(rows[0]["problem"], "extents 23-45: physical volume pv1 (uuid ")) << rows[0].dump();
        std::vector<std::string> ls = {"disk", "ls", "--partition", "spanvg/data"};
        ls.insert(ls.end(), c.source.begin(), c.source.end());
        const auto refused = run(ls);
        EXPECT_EQ(refused.status, 1);
        EXPECT_TRUE(contains(refused.err, ") is missing")) << refused.err;
    }

    const std::string twice = store(
        {{"disks/disk0.img", disk0}, {"disks/disk0-copy.img", disk0}, {"disks/disk1.img", disk1}},
        "twice.vbk");
    const auto listed = run({"disk", "partitions", twice, "disks/disk0.img", "--json"});
    ASSERT_EQ(listed.status, 0) << listed.err;
    EXPECT_TRUE(contains(listed.err, "the whole disk of /disks/disk0-copy.img: LVM physical volume ")) << listed.err;
    EXPECT_TRUE(contains(listed.err, " is also in the whole disk; only that one is read")) << listed.err;
    const auto rows = nlohmann::json::parse(listed.out);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["readable"], true);
    EXPECT_EQ(rows[0]["disks"], nlohmann::json::array({"/disks/disk0.img", "/disks/disk1.img"}));
    const std::string out = dir_.file("large-twice");
    const auto extracted
        = run({"disk", "extract", twice, "disks/disk0.img", "--partition", "spanvg/data", "/large.bin", "-o", out});
    ASSERT_EQ(extracted.status, 0) << extracted.err;
    EXPECT_TRUE(fileText(out) == large);
}
