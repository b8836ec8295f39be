// FAT12, FAT16 and FAT32 images made by mkfs.vfat and filled by mcopy: every
// folder lists what the tree holds (long and UTF-8 names, a folder of
// several clusters), every file reads back byte for byte (a file whose
// clusters come in pieces too), and The Sleuth Kit lists and reads the same.
// Damaged tables, chains and names follow.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "ExtImage.h"
#include "FatFolderDecoder.h"
#include "FatImage.h"
#include "FatVolume.h"
#include "LocalImageSource.h"
#include "MemorySource.h"
#include "NodeData.h"
#include "PartitionVolume.h"
#include "PartitionedImage.h"
#include "ShellQuoted.h"
#include "SleuthKit.h"
#include "TempDir.h"
#include "TestContainers.h"

using namespace orvane;
using namespace orvane::testing;
namespace fs = std::filesystem;

namespace {

constexpr uint64_t kKiB = 1024;

std::string Pattern(size_t length, uint32_t seed)
{
    const std::vector<uint8_t> bytes = PatternData(length, seed);
    return std::string(bytes.begin(), bytes.end());
}

// Reads a file of the tree on disk, to compare with what the volume reads.
std::string FileBytes(const std::string& path)
{
    const std::vector<uint8_t> bytes = ReadWholeFile(path);
    return std::string(bytes.begin(), bytes.end());
}

// The tree covers nesting, an empty file, an upper-case short name, a lower-case name and UTF-8
// names. It also has a long name that needs several pieces, a folder of 200 entries spanning
// several clusters, and a 300 KiB + 17 file whose last cluster is only partly used.
void WriteTree(const std::string& root)
{
    WriteTreeFile(root + "/a/b/c/deep.txt", "deep inside\n");
    WriteTreeFile(root + "/empty", "");
    WriteTreeFile(root + "/README.TXT", "short name only\n");
    WriteTreeFile(root + "/lower.txt", "a short name in lower case\n");
    WriteTreeFile(root + "/na\xC3\xAFve caf\xC3\xA9/\xC3\xBCn\xC3\xAF\x63\xC3\xB8\x64\xC3\xA9 \xE5\x90\x8D\xE5\x89\x8D.txt",
                  "utf-8 names\n");
    WriteTreeFile(root + "/a name that is longer than thirteen characters and so takes several pieces.data",
                  Pattern(5000, 3));
    for (int i = 0; i < 200; ++i)
        WriteTreeFile(root + "/many/entry number " + std::to_string(i) + " of the folder.txt", Pattern(size_t(i), uint32_t(i)));
    WriteTreeFile(root + "/medium.bin", Pattern(300 * kKiB + 17, 5));
}

// One listed path. TreeOnDisk leaves node at 0, and folders have size 0.
struct Listed {
    uint64_t node = 0;
    bool folder = false;
    uint64_t size = 0;
};

// Walks folders depth first, keying each entry by its "/"-joined path so the keys match
// TreeOnDisk's generic paths. The depth guard stops a folder that leads back to itself from
// recursing forever. Each entry must name the folder read as its parent, and no path may appear
// twice.
void ListTree(FatVolume& volume, uint64_t folder, const std::string& path, std::map<std::string, Listed>& listed,
              int depth = 0)
{
    ASSERT_LT(depth, 16) << "folders nest deeper than the tree";
    NodeRecord node;
    ASSERT_TRUE(volume.readNode(folder, node).ok()) << path;
    EXPECT_TRUE(node.problem.ok()) << path << ": " << node.problem.Text();
    ASSERT_TRUE(node.isFolder) << path;
    for (const NodeEntry& entry : node.entries) {
        EXPECT_EQ(entry.parent, folder);
        const std::string child = path.empty() ? entry.name : path + "/" + entry.name;
        EXPECT_EQ(listed.count(child), 0u) << child << " is listed twice";
        listed[child] = {entry.node, entry.isFolder, entry.size};
        if (entry.isFolder)
            ListTree(volume, entry.node, child, listed, depth + 1);
    }
}

std::map<std::string, Listed> TreeOnDisk(const std::string& root)
{
    std::map<std::string, Listed> listed;
    for (const auto& item : fs::recursive_directory_iterator(root)) {
        const std::string path = fs::relative(item.path(), root).generic_string();
        listed[path] = {0, item.is_directory(), item.is_directory() ? 0 : uint64_t(item.file_size())};
    }
    return listed;
}

// With problem given, the node's problem and any read failure go back to the caller instead of
// failing the test. got is prefilled with 0xEE so bytes ReadNodeData never wrote differ from the
// expected data.
std::string ReadFile(const ByteSource& disk, FatVolume& volume, uint64_t number, ReadResult* problem = nullptr)
{
    NodeRecord node;
    EXPECT_TRUE(volume.readNode(number, node).ok());
    if (problem)
        *problem = node.problem;
    else
        EXPECT_TRUE(node.problem.ok()) << node.problem.Text();
    std::string got(node.size, '\xEE');
    const ReadResult read = ReadNodeData(disk, node, 0, got.size(), reinterpret_cast<uint8_t*>(got.data()));
    EXPECT_TRUE(problem || read.ok()) << read.Text();
    return got;
}

// FAT32 keeps a hint of where free clusters start (in its FSInfo sector), and
// mcopy follows it past the hole a deletion left; "unknown" (all ones) makes
// it search from the start, as a volume made elsewhere may well say.
void ForgetNextFreeHint(const std::string& image)
{
    // The boot sector's 16-bit field at 0x30 names the FSInfo sector, and the hint is at byte 492
    // of it. FSInfo in sector 1 puts the hint at 512 + 492 = 1004, reckoned with 512-byte sectors.
    std::fstream file(image, std::ios::binary | std::ios::in | std::ios::out);
    uint8_t sectorNumber[2] = {};
    file.seekg(0x30);
    file.read(reinterpret_cast<char*>(sectorNumber), 2);
    const uint64_t hint = uint64_t(sectorNumber[0] | (sectorNumber[1] << 8)) * 512 + 492;
    const char unknown[4] = {'\xFF', '\xFF', '\xFF', '\xFF'};
    file.seekp(std::streamoff(hint));
    file.write(unknown, 4);
    ASSERT_TRUE(file.good());
}

struct FatCase {
    const char* label;
    FatImageOptions options;
    int partitionType;   // what the whole-disk listing says it holds
};

// Lets gtest print a parameter by its label.
void PrintTo(const FatCase& c, std::ostream* out) { *out << c.label; }

class FatVolumeImage : public ::testing::TestWithParam<FatCase> {
protected:
    // Each test gets a fresh image. The tree is copied first, then first, gap and third are copied
    // and gap deleted, so a later file must be split around third.bin.
    void SetUp() override
    {
        if (!CanMakeFatImages())
            GTEST_SKIP() << "mkfs.vfat (dosfstools) and mcopy (mtools) are needed to make FAT images";
        tree_ = scratch_.file("tree");
        image_ = scratch_.file("fat.img");
        WriteTree(tree_);
        ASSERT_EQ(MakeFatImage(image_, GetParam().options), "");
        ASSERT_EQ(CopyTreeIntoFat(image_, tree_), "");
        // A file deleted between two others leaves a hole that the next copy
        // fills before going on past them: its clusters come in two pieces.
        for (const char* name : {"first.bin", "gap.bin", "third.bin"}) {
            WriteTreeFile(scratch_.file(name), Pattern(40 * kKiB, 7));
            ASSERT_EQ(CopyFileIntoFat(image_, scratch_.file(name), name), "");
        }
        ASSERT_EQ(DeleteFromFat(image_, "gap.bin"), "");
        // Only FAT32 has an FSInfo sector.
        if (GetParam().options.width == 32)
            ForgetNextFreeHint(image_);
        // first and third go into the tree only after CopyTreeIntoFat, so they are not copied
        // twice and TreeOnDisk still expects them. gap never does.
        WriteTreeFile(tree_ + "/first.bin", Pattern(40 * kKiB, 7));
        WriteTreeFile(tree_ + "/third.bin", Pattern(40 * kKiB, 7));
        WriteTreeFile(scratch_.file("pieces.bin"), Pattern(200 * kKiB + 3, 11));
        // 200 KiB + 3 is more than the 40 KiB hole, so the file fills the hole and goes on past
        // third.bin.
        ASSERT_EQ(CopyFileIntoFat(image_, scratch_.file("pieces.bin"), "pieces.bin"), "");
        WriteTreeFile(tree_ + "/pieces.bin", Pattern(200 * kKiB + 3, 11));
        ASSERT_EQ(disk_.open(image_).Text(), "ok");
        ASSERT_EQ(volume_.mount(0).Text(), "ok");
    }

    TempDir scratch_;
    std::string tree_, image_;
    LocalImageSource disk_;
    // volume_ is declared after disk_, so it is built with a disk_ that already exists. It is
    // mounted only after disk_ opens the image.
    FatVolume volume_{disk_};
};

TEST_P(FatVolumeImage, ListsEveryFileAndFolderOfTheTreeAndReadsEachBack)
{
    EXPECT_EQ(int(volume_.layout().width), GetParam().options.width);
    std::map<std::string, Listed> listed;
    ListTree(volume_, volume_.rootNode(), "", listed);
    const std::map<std::string, Listed> expected = TreeOnDisk(tree_);
    EXPECT_EQ(listed.count("gap.bin"), 0u) << "a deleted file is not listed";
    // Equal counts, with each expected path found below, mean nothing extra is listed.
    ASSERT_EQ(listed.size(), expected.size());
    for (const auto& [path, want] : expected) {
        SCOPED_TRACE(path);
        ASSERT_EQ(listed.count(path), 1u);
        EXPECT_EQ(listed[path].folder, want.folder);
        if (want.folder)
            continue;
        EXPECT_EQ(listed[path].size, want.size);
        EXPECT_TRUE(ReadFile(disk_, volume_, listed[path].node) == FileBytes(tree_ + "/" + path)) << "the data differs";
    }
    NodeRecord pieces;
    ASSERT_TRUE(volume_.readNode(listed["pieces.bin"].node, pieces).ok());
    EXPECT_GE(pieces.extents.size(), 2u) << "the copy after the deletion should come in pieces";
}

TEST_P(FatVolumeImage, TheSleuthKitListsAndReadsTheSame)
{
    if (!ToolAvailable("fls") || !ToolAvailable("icat"))
        GTEST_SKIP() << "fls and icat (sleuthkit) are needed";
    std::map<std::string, Listed> listed;
    ListTree(volume_, volume_.rootNode(), "", listed);
    size_t compared = 0, read = 0;
    for (const FlsEntry& e : FlsEntries(image_, 0)) {
        // Deleted entries, and types other than regular file ('r') and folder ('d'), are left out
        // of the comparison.
        if (e.deleted || (e.type != 'r' && e.type != 'd'))
            continue;
        SCOPED_TRACE(e.path);
        ASSERT_EQ(listed.count(e.path), 1u);
        EXPECT_EQ(listed[e.path].folder, e.type == 'd');
        ++compared;
        if (e.type == 'd')
            continue;
        EXPECT_EQ(listed[e.path].size, e.size);
        // icat runs once a file: the files of the big folder are sampled.
        if (e.path.rfind("many/", 0) == 0 && e.path.find(" 1") == std::string::npos)
            continue;
        EXPECT_TRUE(ReadFile(disk_, volume_, listed[e.path].node) == IcatData(image_, 0, e.node)) << "icat reads otherwise";
        ++read;
    }
    // Every path our walk lists was also listed by fls.
    EXPECT_EQ(compared, listed.size());
    EXPECT_GT(read, 10u);
}

TEST_P(FatVolumeImage, AWholeDiskVolumeIsOfferedAsOnePartitionAndMountedByItsContent)
{
    PartitionVolume disk(disk_);
    std::vector<PartitionRecord> records;
    ASSERT_EQ(disk.readPartitions(records), 1);
    EXPECT_EQ(records[0].scheme, PartitionScheme::WholeDisk);
    // Case picks type 1 for FAT12, 6 for FAT16 and 12 (0x0C) for FAT32.
    EXPECT_EQ(records[0].typeCode, GetParam().partitionType);
    // Type code 7 is passed, yet the mount must find FAT.
    ASSERT_EQ(disk.mount(0, 7).Text(), "ok") << "the bytes decide, not a type code that says NTFS";
    EXPECT_NE(dynamic_cast<FatVolume*>(disk.volume()), nullptr);
}

FatCase Case(const char* label, int width, const char* size, int sectorSize = 512, int sectorsPerCluster = 0)
{
    return {label, {width, size, sectorSize, sectorsPerCluster}, width == 12 ? 1 : width == 16 ? 6 : 12};
}

// The last argument names each instance by its label.
INSTANTIATE_TEST_SUITE_P(Widths, FatVolumeImage,
                         ::testing::Values(Case("Fat12", 12, "4M"), Case("Fat16", 16, "32M"),
                                           Case("Fat16OneSectorClusters", 16, "24M", 512, 1), Case("Fat32", 32, "64M"),
                                           Case("Fat16FourKiBSectors", 16, "64M", 4096)),
                         [](const ::testing::TestParamInfo<FatCase>& info) { return std::string(info.param.label); });

TEST(FatVolume, APartitionOfAnMbrDiskIsMountedFromItsOffset)
{
    if (!CanMakeFatImages() || !ToolAvailable("sfdisk"))
        GTEST_SKIP() << "mkfs.vfat, mcopy and sfdisk are needed";
    TempDir scratch;
    const std::string volume = scratch.file("volume.img"), disk = scratch.file("disk.img");
    ASSERT_EQ(MakeFatImage(volume, {32, "40M", 512, 0}), "");
    WriteTreeFile(scratch.file("hello.txt"), "hello from a partition\n");
    ASSERT_EQ(CopyFileIntoFat(volume, scratch.file("hello.txt"), "hello.txt"), "");
    // Start 2048 sectors of 512 bytes is 1 MiB, where dd's seek=1 with bs=1M writes the volume.
    // 81920 sectors is 40 MiB, the volume's size, inside a 48 MiB disk.
    ASSERT_TRUE(MakePartitionedImage(disk, 48ull << 20, "label: dos\nstart=2048, size=81920, type=c\n"));
    // conv=notrunc keeps the disk's length and its partition table.
    ASSERT_EQ(RunTool("dd if=" + ShellQuoted(volume) + " of=" + ShellQuoted(disk) + " bs=1M seek=1 conv=notrunc").status, 0);
    LocalImageSource source;
    ASSERT_EQ(source.open(disk).Text(), "ok");
    PartitionVolume partitions(source);
    std::vector<PartitionRecord> records;
    ASSERT_EQ(partitions.readPartitions(records), 1);
    // The volume is mounted at the partition's first sector, not at the start of the disk.
    ASSERT_EQ(partitions.mount(records[0].firstLba, records[0].typeCode).Text(), "ok");
    NodeRecord root;
    ASSERT_TRUE(partitions.readRoot(root).ok());
    ASSERT_EQ(root.entries.size(), 1u);
    EXPECT_EQ(root.entries[0].name, "hello.txt");
    NodeRecord file;
    ASSERT_TRUE(partitions.readNode(root.entries[0].node, file).ok());
    std::string got(file.size, '\0');
    ASSERT_TRUE(ReadNodeData(source, file, 0, got.size(), reinterpret_cast<uint8_t*>(got.data())).ok());
    EXPECT_EQ(got, "hello from a partition\n");
}

} // namespace
