// ext2, ext3 and ext4 images made by mke2fs from a folder tree: every folder
// lists what the tree holds (inode numbers as debugfs shows them, symbolic
// links left out), and every file reads back byte for byte through its
// extents, holes as holes. The damaged cases are in ExtVolumeDamageTest.cpp.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "ExtImage.h"
#include "ExtVolume.h"
#include "LocalImageSource.h"
#include "NodeData.h"
#include "PartitionVolume.h"
#include "TempDir.h"
#include "TestContainers.h"

using namespace orvane;
using namespace orvane::testing;
namespace fs = std::filesystem;

namespace {

// Writes a folder tree (nested folders, UTF-8 names, 300 long-named files, sparse files and
// symbolic links) into a TempDir, has mke2fs make an image from it, opens the image with
// LocalImageSource and mounts ExtVolume on it. The parameterised cases cover ext2, ext3 and ext4
// with different block sizes and features. For each case, ListTree walks the mounted folders and
// the result is compared with the tree on disk, with debugfs's listing, and with each file's bytes
// read through ReadNodeData. SetUp fixes the order: write the tree, make the image, optionally
// re-index the folders with e2fsck, open the image, then mount. Further tests mount file systems
// that start 1 MiB into the image, directly or through PartitionVolume. Cases skip when the
// e2fsprogs tools are missing.
constexpr uint64_t kKiB = 1024;
constexpr uint64_t kMiB = 1024 * kKiB;

std::string Pattern(size_t length, uint32_t seed)
{
    // Each seed gives different content, so a block read from the wrong place shows up as a
    // mismatch.
    const std::vector<uint8_t> bytes = PatternData(length, seed);
    return std::string(bytes.begin(), bytes.end());
}

std::string FileBytes(const std::string& path)
{
    const std::vector<uint8_t> bytes = ReadWholeFile(path);
    return std::string(bytes.begin(), bytes.end());
}

std::string ManyName(int i)
{
    char name[64];
    // Each name is 39 bytes, so its folder record takes 48 bytes. 300 records need 14400 bytes,
    // more than one block even at 4 KiB, so "many" always spans several blocks.
    std::snprintf(name, sizeof name, "entry-with-a-rather-long-name-%05d.txt", i);
    return name;
}

// Past the twelve direct, 256 single-indirect and 65536 double-indirect
// blocks of a 1 KiB block map, a file's blocks hang under the triple-indirect block.
constexpr uint64_t kTripleIndirectStart = (12 + 256 + 65536) * kKiB;

// The tree every image is made from. `big` adds a sparse file of 70 MiB whose
// marked pieces straddle each step of a 1 KiB block map.
void WriteTree(const std::string& root, bool big)
{
    WriteTreeFile(root + "/a/b/c/deep.txt", "deep inside\n");
    WriteTreeFile(root + "/empty", "");
    WriteTreeFile(root + "/tiny.txt", "hi\n");
    // A folder and a file whose names hold multi-byte UTF-8, so names are compared as raw bytes.
    WriteTreeFile(root + "/na\xC3\xAFve caf\xC3\xA9/\xC3\xBCn\xC3\xAF\x63\xC3\xB8\x64\xC3\xA9 \xE5\x90\x8D\xE5\x89\x8D.txt",
                  "utf-8 names\n");
    for (int i = 0; i < 300; ++i)
        WriteTreeFile(root + "/many/" + ManyName(i), i % 3 == 0 ? std::string() : Pattern(size_t(i), uint32_t(i)));
    // 300 KiB + 17 bytes ends partway into a block, so the last block is only partly used.
    WriteTreeFile(root + "/medium.bin", Pattern(300 * kKiB + 17, 5));
    // Only three pieces of the 3 MiB file are written: the first bytes, 4096 bytes at 1 MiB + 100,
    // and the last 3 bytes. The rest stays unallocated.
    WriteSparseTreeFile(root + "/sparse.bin", 3 * kMiB,
                        {{0, "start"}, {kMiB + 100, Pattern(4096, 9)}, {3 * kMiB - 3, "end"}});
    if (big)
        WriteSparseTreeFile(root + "/big.bin", 70 * kMiB,
                            {{0, Pattern(3000, 1)},
                             {12 * kKiB - 5, Pattern(10, 2)},
                             {(12 + 256) * kKiB - 5, Pattern(10, 3)},
                             {kTripleIndirectStart - 5, Pattern(5000, 4)},
                             {69 * kMiB, Pattern(2048, 6)},
                             {70 * kMiB - 7, "the end"}});
    // One link to a file and one to a folder; neither may appear in the listing.
    fs::create_symlink("tiny.txt", root + "/link");
    fs::create_directory_symlink("b", root + "/a/link-to-folder");
}

struct Listed {
    uint64_t inode = 0;
    bool folder = false;
    uint64_t size = 0;
};

// Every file and folder below `folder`, by path from the root.
void ListTree(ExtVolume& volume, uint64_t folder, const std::string& path, std::map<std::string, Listed>& listed,
              int depth = 0)
{
    // Depth 16 exceeds anything the tree holds, so a folder that lists itself or an ancestor stops
    // the walk instead of recursing without end.
    ASSERT_LT(depth, 16) << "folders nest deeper than the tree";
    NodeRecord node;
    ASSERT_TRUE(volume.readNode(folder, node).ok()) << path;
    EXPECT_TRUE(node.problem.ok()) << path << ": " << node.problem.Text();
    ASSERT_TRUE(node.isFolder) << path;
    for (const NodeEntry& entry : node.entries) {
        EXPECT_EQ(entry.parent, folder);
        const std::string child = path.empty() ? entry.name : path + "/" + entry.name;
        // A second entry at the same path means a record was read twice.
        EXPECT_EQ(listed.count(child), 0u) << child << " is listed twice";
        listed[child] = {entry.node, entry.isFolder, entry.size};
        if (entry.isFolder)
            ListTree(volume, entry.node, child, listed, depth + 1);
    }
}

std::map<std::string, Listed> TreeOnDisk(const std::string& root)
{
    std::map<std::string, Listed> listed;
    // Symbolic links are skipped. The iterator does not descend into a folder reached through a
    // link, so link-to-folder contributes nothing. inode stays 0 because the tree on disk has no
    // inode numbers to compare.
    for (const auto& item : fs::recursive_directory_iterator(root)) {
        if (item.is_symlink())
            continue;
        const std::string path = fs::relative(item.path(), root).generic_string();
        listed[path] = {0, item.is_directory(), item.is_directory() ? 0 : uint64_t(item.file_size())};
    }
    return listed;
}

struct ImageCase {
    const char* label;
    ExtImageOptions options;
    bool big = false;
    bool reindexFolders = false;   // e2fsck -D turns multi-block folders into hash trees
};

void PrintTo(const ImageCase& c, std::ostream* out) { *out << c.label; }

// The label becomes the test's name suffix, so each label must be a valid identifier.
std::string CaseName(const ::testing::TestParamInfo<ImageCase>& info) { return info.param.label; }

class ExtVolumeImage : public ::testing::TestWithParam<ImageCase> {
protected:
    void SetUp() override
    {
        if (!ToolAvailable("mke2fs") || !ToolAvailable("debugfs"))
            GTEST_SKIP() << "mke2fs and debugfs (e2fsprogs) are needed to make ext images";
        const ImageCase& c = GetParam();
        tree_ = scratch_.file("tree");
        image_ = scratch_.file("image");
        WriteTree(tree_, c.big);
        const std::string made = MakeExtImage(tree_, image_, c.options);
        ASSERT_EQ(made, "");
        if (c.reindexFolders) {
            const ToolRun fsck = RunTool("e2fsck -fyD " + ShellQuoted(image_));
            // e2fsck exits with 0 when it changed nothing and 1 when it corrected the file system,
            // as its rewrite of the folders does; anything higher fails the case.
            ASSERT_LE(fsck.status, 1) << fsck.output;   // 1: the folders were rewritten
            const ToolRun htree = RunTool("debugfs -R " + ShellQuoted("htree /many") + " " + ShellQuoted(image_));
            // debugfs prints "Not a hash-indexed" for a plain folder, so its absence shows /many
            // was turned into a hash tree.
            ASSERT_EQ(htree.output.find("Not a hash-indexed"), std::string::npos) << htree.output;
        }
        ASSERT_EQ(disk_.open(image_).Text(), "ok");
        ASSERT_EQ(volume_.mount(0).Text(), "ok");
    }

    TempDir scratch_;
    std::string tree_, image_;
    LocalImageSource disk_;
    // Declared after disk_, so disk_ is built before the volume that reads it.
    ExtVolume volume_{disk_};
};

TEST_P(ExtVolumeImage, ListsEveryFileAndFolderOfTheTreeButNotTheLinks)
{
    std::map<std::string, Listed> listed;
    ListTree(volume_, volume_.rootNode(), "", listed);
    std::map<std::string, Listed> expected = TreeOnDisk(tree_);
    // mke2fs adds lost+found, which the source tree does not hold.
    listed.erase("lost+found");
    ASSERT_EQ(listed.size(), expected.size());
    for (const auto& [path, want] : expected) {
        SCOPED_TRACE(path);
        ASSERT_EQ(listed.count(path), 1u);
        EXPECT_EQ(listed[path].folder, want.folder);
        if (!want.folder) {
            EXPECT_EQ(listed[path].size, want.size);
        }
    }
}

TEST_P(ExtVolumeImage, InodeNumbersAndSizesAreThoseDebugfsShows)
{
    std::map<std::string, Listed> listed;
    ListTree(volume_, volume_.rootNode(), "", listed);
    const std::vector<std::string> folders = {"", "a", "a/b", "many", "na\xC3\xAFve caf\xC3\xA9"};
    for (const std::string& folder : folders) {
        const auto shown = DebugfsListing(image_, "/" + folder);
        ASSERT_FALSE(shown.empty()) << folder;
        for (const auto& [name, entry] : shown) {
            const std::string path = folder.empty() ? name : folder + "/" + name;
            SCOPED_TRACE(path);
            // Mode type 0xA000 marks a symbolic link, which must be missing from the listing;
            // every other name must be listed once.
            const bool link = (entry.mode & 0xF000) == 0xA000;
            ASSERT_EQ(listed.count(path), link ? 0u : 1u);
            if (link)
                continue;
            EXPECT_EQ(listed[path].inode, entry.inode);
            if (!listed[path].folder) {
                EXPECT_EQ(listed[path].size, entry.size);
            }
        }
    }
}

TEST_P(ExtVolumeImage, EveryFileReadsBackByteForByteWithHolesAsHoles)
{
    std::map<std::string, Listed> listed;
    ListTree(volume_, volume_.rootNode(), "", listed);
    for (const auto& [path, item] : listed) {
        // rfind at position 0 is a prefix test, so lost+found and everything under it are skipped.
        if (item.folder || path.rfind("lost+found", 0) == 0)
            continue;
        SCOPED_TRACE(path);
        NodeRecord node;
        ASSERT_TRUE(volume_.readNode(item.inode, node).ok());
        EXPECT_TRUE(node.problem.ok()) << node.problem.Text();
        EXPECT_FALSE(node.isFolder);
        EXPECT_EQ(node.nodeNumber, item.inode) << "a node names itself, as an NTFS record does";
        // Expects 1 in flags for every regular file read here.
        EXPECT_EQ(node.flags, 1);
        const std::string want = FileBytes(tree_ + "/" + path);
        ASSERT_EQ(node.size, want.size());
        const uint64_t blockSectors = volume_.blockSize() / 512;
        // Extents cover every block up to the size, holes included. For example, 300 KiB + 17
        // bytes is 301 blocks of 1 KiB, which is 602 sectors.
        EXPECT_EQ(node.extentSectors(), (want.size() + volume_.blockSize() - 1) / volume_.blockSize() * blockSectors);
        // Filled with 0xEE first, so any range the read leaves unwritten cannot match the expected
        // bytes.
        std::string got(want.size(), '\xEE');
        const ReadResult read = ReadNodeData(disk_, node, 0, got.size(), reinterpret_cast<uint8_t*>(got.data()));
        EXPECT_TRUE(read.ok()) << read.Text();
        EXPECT_TRUE(got == want) << "the data differs";
        // Only the two sparse files may have holes; any other file with a hole was mapped wrongly.
        const bool sparse = path == "sparse.bin" || path == "big.bin";
        bool holes = false;
        for (const DiskExtent& extent : node.extents)
            holes = holes || extent.hole;
        EXPECT_EQ(holes, sparse);
    }
}

TEST_P(ExtVolumeImage, ReadsTheRootAsInodeTwo)
{
    EXPECT_EQ(volume_.rootNode(), 2u);
    NodeRecord root;
    ASSERT_TRUE(volume_.readNode(2, root).ok());
    EXPECT_TRUE(root.isFolder);
    EXPECT_EQ(root.size % volume_.blockSize(), 0u);
    // A modify time after 1600000000 seconds since 1970 shows the time was read from the inode,
    // not left at zero.
    EXPECT_GT(root.modified, 1600000000);   // made today, not 1970
    EXPECT_EQ(volume_.blockSize(), uint32_t(GetParam().options.blockSize));
}

ImageCase Case(const char* label, const char* type, int blockSize, std::vector<std::string> extra = {})
{
    ImageCase c{label, {}, false, false};
    c.options.type = type;
    c.options.blockSize = blockSize;
    c.options.extraArguments = std::move(extra);
    return c;
}

ImageCase WithBigFile(ImageCase c)
{
    c.big = true;
    return c;
}

ImageCase Reindexed(ImageCase c)
{
    c.reindexFolders = true;
    return c;
}

INSTANTIATE_TEST_SUITE_P(
    Images, ExtVolumeImage,
    ::testing::Values(WithBigFile(Case("Ext2With1KiBBlocks", "ext2", 1024)),
                      Case("Ext2WithoutFileTypes", "ext2", 1024, {"-O", "^filetype"}),
                      Case("Ext2With128ByteInodes", "ext2", 4096, {"-I", "128"}),
                      Case("Ext3With4KiBBlocks", "ext3", 4096),
                      Case("Ext3With1KiBBlocks", "ext3", 1024),
                      WithBigFile(Case("Ext4With1KiBBlocks", "ext4", 1024)),
                      Case("Ext4With4KiBBlocks", "ext4", 4096),
                      Reindexed(Case("Ext4WithHashTreeFolders", "ext4", 1024)),
                      Case("Ext4With64BitDescriptors", "ext4", 4096, {"-O", "64bit"}),
                      Case("Ext4WithMetaGroups", "ext4", 1024, {"-O", "meta_bg,^resize_inode"}),
                      Case("Ext4WithoutExtentsOrFileTypes", "ext4", 4096, {"-O", "^extent,^64bit,^filetype"})),
    CaseName);

// Makes scratch/image from scratch/tree and mounts the partition at `firstLba` on it.
void MakeAndMount(const TempDir& scratch, const ExtImageOptions& options, uint64_t firstLba, LocalImageSource& disk,
                  ExtVolume& volume)
{
    // Fatal failures here return only from this helper, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE.
    ASSERT_EQ(MakeExtImage(scratch.file("tree"), scratch.file("image"), options), "");
    ASSERT_EQ(disk.open(scratch.file("image")).Text(), "ok");
    ASSERT_EQ(volume.mount(firstLba).Text(), "ok");
}

// A 4 MiB image whose file system starts 1 MiB in (LBA 2048); its tree holds
// one file, hello.txt.
ExtImageOptions HelloOneMiBIn(const TempDir& scratch, const std::string& type)
{
    WriteTreeFile(scratch.file("tree/hello.txt"), "hello\n");
    ExtImageOptions options;
    options.type = type;
    options.size = "4M";
    // 1048576 bytes is 2048 sectors of 512 bytes, which is why the mounts below use LBA 2048.
    options.extraArguments = {"-E", "offset=1048576"};
    return options;
}

TEST(ExtVolume, MountsSixtyFiveThousandFourKiBBlocksInTwoGroups)
{
    if (!ToolAvailable("mke2fs"))
        GTEST_SKIP() << "mke2fs (e2fsprogs) is needed to make ext images";
    TempDir scratch;
    fs::create_directory(scratch.file("tree"));
    ExtImageOptions options;
    options.type = "ext4";
    // Without a suffix, mke2fs takes the size as a block count; -g 32768 sets the blocks per
    // group, which splits 65536 blocks into two groups.
    options.size = "65536";
    options.extraArguments = {"-g", "32768"};
    LocalImageSource disk;
    ExtVolume volume(disk);
    ASSERT_NO_FATAL_FAILURE(MakeAndMount(scratch, options, 0, disk, volume));
    EXPECT_EQ(volume.blockCount(), 65536u);
    EXPECT_EQ(volume.groupCount(), 2u);
    EXPECT_EQ(volume.variant(), ExtVolume::Variant::Extents);
}

TEST(ExtVolume, ReadsAPartitionThatStartsPastTheDisksStart)
{
    if (!ToolAvailable("mke2fs"))
        GTEST_SKIP() << "mke2fs (e2fsprogs) is needed to make ext images";
    TempDir scratch;
    const ExtImageOptions options = HelloOneMiBIn(scratch, "ext3");
    LocalImageSource disk;
    ExtVolume volume(disk);
    ASSERT_NO_FATAL_FAILURE(MakeAndMount(scratch, options, 2048, disk, volume));
    // An ext3 image without extents mounts as the Plain variant.
    EXPECT_EQ(volume.variant(), ExtVolume::Variant::Plain);
    NodeRecord root;
    ASSERT_TRUE(volume.readNode(volume.rootNode(), root).ok());
    EXPECT_EQ(root.partitionFirstLba, 2048u);
    const NodeEntry* hello = nullptr;
    for (const NodeEntry& entry : root.entries)
        if (entry.name == "hello.txt")
            hello = &entry;
    ASSERT_NE(hello, nullptr);
    NodeRecord file;
    ASSERT_TRUE(volume.readNode(hello->node, file).ok());
    ASSERT_EQ(file.extents.size(), 1u);
    // Extent LBAs are counted from the disk's start, so the file's data lies at or past the
    // partition's first sector, 2048.
    EXPECT_GE(file.extents[0].firstLba, 2048u);
    std::string got(6, '\0');
    ASSERT_TRUE(ReadNodeData(disk, file, 0, 6, reinterpret_cast<uint8_t*>(got.data())).ok());
    EXPECT_EQ(got, "hello\n");
}

// A partition's bytes choose its reader: an ext file system mke2fs made is
// mounted as ext under a type code that names NTFS, or no reader at all.
TEST(ExtVolume, IsMountedByItsBytesWhateverItsPartitionTypeSays)
{
    if (!ToolAvailable("mke2fs"))
        GTEST_SKIP() << "mke2fs (e2fsprogs) is needed to make ext images";
    TempDir scratch;
    const ExtImageOptions options = HelloOneMiBIn(scratch, "ext4");
    ASSERT_EQ(MakeExtImage(scratch.file("tree"), scratch.file("image"), options), "");
    LocalImageSource disk;
    ASSERT_EQ(disk.open(scratch.file("image")).Text(), "ok");
    // Each type code builds a new PartitionVolume over the same disk. Each must choose ExtVolume
    // from the superblock and list hello.txt in the root.
    for (uint16_t typeCode : {uint16_t(7), uint16_t(131), uint16_t(239)}) {
        SCOPED_TRACE(typeCode);
        PartitionVolume partition(disk);
        ASSERT_EQ(partition.mount(2048, typeCode).Text(), "ok");
        EXPECT_NE(dynamic_cast<ExtVolume*>(partition.volume()), nullptr);
        NodeRecord root;
        ASSERT_EQ(partition.readRoot(root).Text(), "ok");
        EXPECT_TRUE(std::any_of(root.entries.begin(), root.entries.end(),
                                [](const NodeEntry& entry) { return entry.name == "hello.txt"; }));
    }
}

} // namespace
