// orvane-cli disk on disks kept in VHDX files: an ext4 disk converted by
// qemu-img and stored in a built container, and a differencing child of it
// (a file added by debugfs) stored beside its parent, read over it; the same
// child as a local image beside its parent; and a child whose parent the
// backup does not hold.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "CliRunner.h"
#include "DifferencingVhdx.h"
#include "ExtImage.h"
#include "TestContainers.h"

using orvane::testing::ContainerBuilder;
using orvane::testing::ReadWholeFile;
using orvane::testing::TempDir;
using orvane::testing::WriteWholeFile;

namespace {

// The unit child() compares the disks in, and the size of each VHDX block, since both disks are
// converted with block_size=1M; 1 << 20 is 1048576.
constexpr uint64_t kMiB = 1 << 20;

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// PatternData's bytes as a string, the form files_ keeps and checkFiles compares extracted bytes
// against.
std::string pattern(size_t size, uint32_t seed)
{
    const std::vector<uint8_t> bytes = orvane::testing::PatternData(size, seed);
    return std::string(bytes.begin(), bytes.end());
}

class VhdxDiskCommands : public ::testing::Test {
protected:
    // Every test of this fixture needs both disks, so a missing tool skips it here, before any
    // image is made.
    void SetUp() override
    {
        if (!orvane::testing::ToolAvailable("qemu-img") || !orvane::testing::ToolAvailable("mke2fs")
            || !orvane::testing::ToolAvailable("debugfs"))
            GTEST_SKIP() << "qemu-img (qemu-utils), mke2fs and debugfs (e2fsprogs) are needed";
        const std::string tree = dir_.file("tree");
        // The child is expected to hold every file listed here, and the parent all of them but
        // new.bin, which is added to the child below.
        files_ = {{"a.txt", pattern(5000, 1)}, {"sub/b.bin", pattern(300000, 2)}};
        for (const auto& [path, bytes] : files_)
            orvane::testing::WriteTreeFile(tree + "/" + path, bytes);
        const std::string parentImage = dir_.file("parent.img"), childImage = dir_.file("child.img");
        orvane::testing::ExtImageOptions options;
        options.size = "24M";
        ASSERT_EQ(orvane::testing::MakeExtImage(tree, parentImage, options), "");
        // The child: the parent's disk with one file more, written in place.
        ASSERT_EQ(orvane::testing::RunTool("cp " + quoted(parentImage) + " " + quoted(childImage)).status, 0);
        // new.bin goes into files_ only after the parent image is made from the tree, so it lands
        // on the child disk alone.
        files_["new.bin"] = pattern(200000, 3);
        WriteWholeFile(dir_.file("new.src"), std::vector<uint8_t>(files_["new.bin"].begin(), files_["new.bin"].end()));
        // debugfs writes new.bin straight into the child image, without mounting it; a failure
        // shows debugfs's own output.
        const auto wrote = orvane::testing::RunTool("debugfs -w -R " + quoted("write " + dir_.file("new.src") + " new.bin")
                                                    + " " + quoted(childImage));
        ASSERT_EQ(wrote.status, 0) << wrote.output;
        // With 1 MiB blocks, VHDX block n covers disk bytes n*kMiB up to (n+1)*kMiB, the same
        // slices child() compares.
        for (const std::string name : {"parent", "child"})
            ASSERT_EQ(orvane::testing::ConvertToVhdx(dir_.file(name + ".img"), dir_.file(name + ".vhdx"), "-o block_size=1M"), "");
        // The raw disks and the parent's VHDX file are kept whole because child() hands all three
        // to MakeDifferencingVhdx.
        parentDisk_ = ReadWholeFile(parentImage);
        childDisk_ = ReadWholeFile(childImage);
        parentFile_ = ReadWholeFile(dir_.file("parent.vhdx"));
    }

    // The child file made differencing, its locator naming `paths`; one block
    // that differs is kept sector by sector.
    std::vector<uint8_t> child(const std::vector<std::string>& paths)
    {
        // Counts the leading MiB that child and parent share. For example, if only the third MiB
        // differs, partial ends at 2.
        uint64_t partial = 0;
        while (std::equal(childDisk_.begin() + long(partial * kMiB), childDisk_.begin() + long((partial + 1) * kMiB),
                          parentDisk_.begin() + long(partial * kMiB)))
            ++partial;
        std::vector<uint8_t> bytes = ReadWholeFile(dir_.file("child.vhdx"));
        // Rewrites the child's VHDX bytes in place from both disks, the parent's file, the locator
        // paths and the index of the first block that differs.
        orvane::testing::MakeDifferencingVhdx(bytes, childDisk_, parentFile_, parentDisk_, {paths, partial, {}});
        return bytes;
    }

    // Runs the CLI in the test's temporary folder, so relative paths resolve there.
    CommandResult run(const std::vector<std::string>& args) { return RunCli(dir_.path(), args); }

    // Lists the disk's file system and extracts every file: the tree's bytes exactly.
    void checkFiles(const std::vector<std::string>& source, const std::map<std::string, std::string>& files)
    {
        std::vector<std::string> args = {"disk", "ls"};
        args.insert(args.end(), source.begin(), source.end());
        args.insert(args.end(), {"--partition", "0", "--recursive", "--json"});
        const auto listed = run(args);
        ASSERT_EQ(listed.status, 0) << listed.err;
        std::map<std::string, uint64_t> sizes;
        for (const auto& row : nlohmann::json::parse(listed.out))
            sizes[row["path"].get<std::string>()] = row["size"];
        for (const auto& [path, bytes] : files) {
            SCOPED_TRACE(path);
            // A listed path may carry a leading slash or not, so either form counts as found, and
            // the size is read from whichever form is present.
            const bool found = sizes.count(path) || sizes.count("/" + path);
            ASSERT_TRUE(found) << listed.out;
            EXPECT_EQ(sizes.count(path) ? sizes[path] : sizes["/" + path], bytes.size());
            // Each extraction writes to a new numbered file, so a file left by an earlier path can
            // never pass for this one.
            const std::string out = dir_.file("out-" + std::to_string(++extracted_));
            std::vector<std::string> extract = {"disk", "extract"};
            extract.insert(extract.end(), source.begin(), source.end());
            extract.insert(extract.end(), {"--partition", "0", "/" + path, "-o", out});
            const auto done = run(extract);
            ASSERT_EQ(done.status, 0) << done.err;
            const std::vector<uint8_t> got = ReadWholeFile(out);
            // The bytes are compared as strings, so a failure prints a short message rather than
            // the file's bytes.
            EXPECT_TRUE(std::string(got.begin(), got.end()) == bytes) << "not the file's bytes";
        }
    }

    TempDir dir_;
    std::map<std::string, std::string> files_;
    std::vector<uint8_t> parentDisk_, childDisk_, parentFile_;
    // Numbers the output files of checkFiles across every call within one test.
    int extracted_ = 0;
};

} // namespace

TEST_F(VhdxDiskCommands, StoredVhdxFilesAndADifferencingChildReadAsTheirDisks)
{
    ContainerBuilder builder;
    // Another disk of the parent's name, met first in the backup: the child's own folder comes first.
    builder.addImageFile("a/parent.vhdx", dir_.file("child.vhdx"));
    builder.addImageFile("disks/plain.vhdx", dir_.file("parent.vhdx"));
    // Both locator paths spell Parent.VHDX, yet the parent expected below is /vm/parent.vhdx, so
    // the name is matched regardless of case.
    const std::vector<uint8_t> differencing = child({".\\Parent.VHDX", "D:\\VMs\\Parent.VHDX"});
    WriteWholeFile(dir_.file("child-diff.vhdx"), differencing);
    builder.addImageFile("vm/child.vhdx", dir_.file("child-diff.vhdx"));
    builder.addImageFile("vm/parent.vhdx", dir_.file("parent.vhdx"));
    const std::string backup = dir_.file("backup.vbk");
    builder.write(backup);

    const auto plain = run({"disk", "partitions", backup, "disks/plain.vhdx"});
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_TRUE(contains(plain.out, "Disk in a VHDX file")) << plain.out;
    // The plain disk is the parent, which never got new.bin.
    std::map<std::string, std::string> parentFiles = files_;
    parentFiles.erase("new.bin");
    checkFiles({backup, "disks/plain.vhdx"}, parentFiles);

    const auto partitions = run({"disk", "partitions", backup, "vm/child.vhdx", "--json"});
    ASSERT_EQ(partitions.status, 0) << partitions.err;
    EXPECT_TRUE(partitions.err.empty()) << partitions.err;
    const auto rows = nlohmann::json::parse(partitions.out);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows[0]["wrapper"], "VHDX");
    // The one parent listed is the stored file beside the child, not a/parent.vhdx.
    EXPECT_EQ(rows[0]["parents"], nlohmann::json::array({"/vm/parent.vhdx"}));
    checkFiles({backup, "vm/child.vhdx"}, files_);

    // The same child as a local image, its parent beside it.
    const std::string local = dir_.file("local");
    ASSERT_EQ(orvane::testing::RunTool("mkdir " + quoted(local)).status, 0);
    WriteWholeFile(local + "/child.vhdx", differencing);
    WriteWholeFile(local + "/parent.vhdx", parentFile_);
    const auto text = run({"disk", "partitions", "--image", local + "/child.vhdx"});
    ASSERT_EQ(text.status, 0) << text.err;
    // The text listing names the parent file it read through, found beside the local child.
    EXPECT_TRUE(contains(text.out, "Disk in a VHDX file, over " + local + "/parent.vhdx")) << text.out;
    checkFiles({"--image", local + "/child.vhdx"}, files_);
}

// The parent is named but not stored: said, and what it holds is never read as zeros.
TEST_F(VhdxDiskCommands, AChildWhoseParentTheBackupLacksSaysSoAndExtractsNothingFalse)
{
    ContainerBuilder builder;
    // The locator names only gone.vhdx, so vm/parent.vhdx, though stored, is not taken as the
    // parent.
    WriteWholeFile(dir_.file("orphan.vhdx"), child({"gone.vhdx"}));
    builder.addImageFile("vm/child.vhdx", dir_.file("orphan.vhdx"));
    builder.addImageFile("vm/parent.vhdx", dir_.file("parent.vhdx"));
    const std::string backup = dir_.file("backup.vbk");
    builder.write(backup);
    const auto partitions = run({"disk", "partitions", backup, "vm/child.vhdx"});
    EXPECT_TRUE(contains(partitions.err, "its parent gone.vhdx holds the blocks it does not, which is not found"))
        << partitions.err;
    const auto extracted = run({"disk", "extract", backup, "vm/child.vhdx", "--partition", "0", "/sub/b.bin", "-o",
                                dir_.file("b.out")});
    // Only a non-zero status is required here; the contents of b.out are not examined.
    EXPECT_NE(extracted.status, 0) << extracted.err;
}
