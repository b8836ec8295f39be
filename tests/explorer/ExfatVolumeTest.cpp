// An exFAT image made by mkfs.exfat and filled through a FUSE mount: every
// folder lists what was written (long and UTF-8 names, a folder of many
// clusters), every file reads back byte for byte (contiguous files and one
// whose clusters come in pieces), and The Sleuth Kit lists and reads the
// same. Then copies damaged in memory: a boot region whose checksum fails,
// entry sets that fail theirs or end early, a valid data length short of the
// file's length.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "ExfatFolderDecoder.h"
#include "ExfatFormat.h"
#include "ExfatImage.h"
#include "ExfatVolume.h"
#include "ExtImage.h"
#include "MemorySource.h"
#include "NodeData.h"
#include "PartitionVolume.h"
#include "SleuthKit.h"
#include "TempDir.h"
#include "TestContainers.h"

using namespace orvane;
using namespace orvane::testing;
namespace fs = std::filesystem;

namespace {

// Sizes below are built from this so they land at chosen offsets inside or past whole KiB.
constexpr uint64_t kKiB = 1024;

std::string Pattern(size_t length, uint32_t seed)
{
    const std::vector<uint8_t> bytes = PatternData(length, seed);
    return std::string(bytes.begin(), bytes.end());
}

// Long enough to need several name entries in one entry set, and ending in multi-byte UTF-8
// characters before the extension.
const std::string kLongName = "a name much longer than the fifteen characters one name entry holds \xC3\xA9\xE5\x90\x8D.txt";

// The same function fills both the mounted image and the plain folder tree compared against it, so
// the two trees hold identical names and bytes.
void Fill(const std::string& root)
{
    WriteTreeFile(root + "/a/b/c/deep.txt", "deep inside\n");
    WriteTreeFile(root + "/empty", "");
    WriteTreeFile(root + "/" + kLongName, Pattern(5000, 3));
    // Three hundred entries make the folder span many clusters; entry i holds i bytes, so entry 0
    // is empty.
    for (int i = 0; i < 300; ++i)
        WriteTreeFile(root + "/many/entry number " + std::to_string(i) + ".txt", Pattern(size_t(i), uint32_t(i)));
    // The extra 17 bytes make the file end partway through a sector.
    WriteTreeFile(root + "/medium.bin", Pattern(300 * kKiB + 17, 5));
    // A deletion between two files leaves a hole the next file fills before going on.
    for (const char* name : {"first.bin", "gap.bin", "third.bin"})
        WriteTreeFile(root + "/pieces/" + name, Pattern(100 * kKiB, 7));
    // gap.bin is removed only after third.bin is written, so its clusters leave a free run between
    // two used ones, and pieces.bin, larger than that run, must continue elsewhere.
    fs::remove(root + "/pieces/gap.bin");
    WriteTreeFile(root + "/pieces/pieces.bin", Pattern(400 * kKiB + 3, 11));
}

struct Listed {
    uint64_t node = 0;
    bool folder = false;
    uint64_t size = 0;
};

void ListTree(ExfatVolume& volume, uint64_t folder, const std::string& path, std::map<std::string, Listed>& listed,
              int depth = 0)
{
    // Caps recursion at 16 levels so a folder that leads back to an ancestor fails the test
    // instead of looping.
    ASSERT_LT(depth, 16);
    NodeRecord node;
    ASSERT_TRUE(volume.readNode(folder, node).ok()) << path;
    EXPECT_TRUE(node.problem.ok()) << path << ": " << node.problem.Text();
    for (const NodeEntry& entry : node.entries) {
        const std::string child = path.empty() ? entry.name : path + "/" + entry.name;
        // Keys are slash-joined paths relative to the root, matching the generic paths made from
        // the folder tree and the paths fls prints.
        listed[child] = {entry.node, entry.isFolder, entry.size};
        if (entry.isFolder)
            ListTree(volume, entry.node, child, listed, depth + 1);
    }
}

std::string ReadAll(const ByteSource& disk, const NodeRecord& node)
{
    // Pre-filled with 0xEE rather than zeros, so a byte the read leaves untouched cannot pass for
    // a zero from a hole.
    std::string got(node.size, '\xEE');
    EXPECT_TRUE(ReadNodeData(disk, node, 0, got.size(), reinterpret_cast<uint8_t*>(got.data())).ok());
    return got;
}

class ExfatVolumeImage : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // An empty reason means the tools to build an image are present; any other text becomes
        // the skip message in SetUp.
        why_ = WhyNoExfatImages();
        if (!why_.empty())
            return;
        scratch_ = new TempDir;
        image_ = scratch_->file("exfat.img");
        // The image is built once for the whole suite; each test then works on its own in-memory
        // copy of it.
        why_ = MakeExfatImage(image_, "64M", Fill);
        if (why_.empty()) {
            tree_ = scratch_->file("tree");
            Fill(tree_);
        }
    }
    static void TearDownTestSuite()
    {
        delete scratch_;
        scratch_ = nullptr;
    }
    void SetUp() override
    {
        if (!why_.empty())
            GTEST_SKIP() << why_;
        // Every test starts from the undamaged bytes, and listed_ is built from that mount before
        // remount replaces the volume.
        bytes_ = ReadWholeFile(image_);
        source_ = std::make_unique<MemorySource>(bytes_);
        volume_ = std::make_unique<ExfatVolume>(*source_);
        ASSERT_EQ(volume_->mount(0).Text(), "ok");
        ListTree(*volume_, volume_->rootNode(), "", listed_);
    }
    // A copy of the image with `change` made, mounted.
    ReadResult remount(const std::function<void(std::vector<uint8_t>&)>& change)
    {
        // The change goes to a copy, so bytes_ and the nodes in listed_ still describe the
        // undamaged image.
        std::vector<uint8_t> changed = bytes_;
        change(changed);
        source_ = std::make_unique<MemorySource>(changed);
        volume_ = std::make_unique<ExfatVolume>(*source_);
        return volume_->mount(0);
    }
    // Drops the node number's lowest bit and multiplies the rest by the entry size to get the file
    // entry's byte offset in the image; for example, node 2000 gives entry 1000 and byte 32000
    // with 32-byte entries.
    uint64_t fileEntryOf(const std::string& path) { return (listed_.at(path).node >> 1) * exfat::entry::kSize; }
    // Writes the set checksum of the set whose file entry is at `at` again.
    static void reseal(std::vector<uint8_t>& image, uint64_t at)
    {
        // A set is its file entry plus the secondary count it declares; the checksum covers them
        // all and is stored little-endian in two bytes.
        const size_t entries = 1 + image[at + exfat::file::kSecondaryCount];
        const std::vector<uint8_t> set(image.begin() + long(at), image.begin() + long(at + entries * exfat::entry::kSize));
        const uint16_t sum = ExfatFolderDecoder::SetChecksum(set);
        image[at + exfat::file::kSetChecksum] = uint8_t(sum);
        image[at + exfat::file::kSetChecksum + 1] = uint8_t(sum >> 8);
    }

    static std::string why_, image_, tree_;
    static TempDir* scratch_;
    std::vector<uint8_t> bytes_;
    std::unique_ptr<MemorySource> source_;
    std::unique_ptr<ExfatVolume> volume_;
    std::map<std::string, Listed> listed_;
};

// Static members of the fixture need these definitions outside the class.
std::string ExfatVolumeImage::why_, ExfatVolumeImage::image_, ExfatVolumeImage::tree_;
TempDir* ExfatVolumeImage::scratch_ = nullptr;

TEST_F(ExfatVolumeImage, ListsEveryFileAndFolderWrittenAndReadsEachBack)
{
    size_t items = 0;
    for (const auto& item : fs::recursive_directory_iterator(tree_)) {
        const std::string path = fs::relative(item.path(), tree_).generic_string();
        SCOPED_TRACE(path);
        // Every name in the real tree must appear exactly once among the listed paths.
        ASSERT_EQ(listed_.count(path), 1u);
        EXPECT_EQ(listed_[path].folder, item.is_directory());
        ++items;
        if (item.is_directory())
            continue;
        NodeRecord node;
        ASSERT_TRUE(volume_->readNode(listed_[path].node, node).ok());
        EXPECT_TRUE(node.problem.ok()) << node.problem.Text();
        const std::vector<uint8_t> want = ReadWholeFile(item.path().string());
        EXPECT_TRUE(ReadAll(*source_, node) == std::string(want.begin(), want.end())) << "the data differs";
    }
    // Equal counts together with the check above mean the volume lists nothing the tree lacks.
    EXPECT_EQ(listed_.size(), items);
    EXPECT_EQ(listed_.count("pieces/gap.bin"), 0u);
    NodeRecord pieces;
    ASSERT_TRUE(volume_->readNode(listed_.at("pieces/pieces.bin").node, pieces).ok());
    // Two or more extents show the file's clusters really are split.
    EXPECT_GE(pieces.extents.size(), 2u) << "the file after the deletion comes in pieces";

    PartitionVolume disk(*source_);
    std::vector<PartitionRecord> records;
    ASSERT_EQ(disk.readPartitions(records), 1) << "a volume alone is offered as one partition";
    ASSERT_EQ(disk.mount(0, records[0].typeCode).Text(), "ok");
    EXPECT_NE(dynamic_cast<ExfatVolume*>(disk.volume()), nullptr) << "type 7, but the bytes are exFAT";
}

TEST_F(ExfatVolumeImage, TheSleuthKitListsAndReadsTheSame)
{
    if (!ToolAvailable("fls") || !ToolAvailable("icat"))
        GTEST_SKIP() << "fls and icat (sleuthkit) are needed";
    size_t compared = 0;
    for (const FlsEntry& e : FlsEntries(image_, 0)) {
        // Deleted entries, types other than files and folders, and names starting with "$" that
        // fls reports are left out.
        if (e.deleted || (e.type != 'r' && e.type != 'd') || e.path.rfind("$", 0) == 0)
            continue;
        SCOPED_TRACE(e.path);
        ASSERT_EQ(listed_.count(e.path), 1u);
        ++compared;
        // Of the many/ files, only those whose number starts with 1 have their size and data
        // compared, which keeps the number of icat calls down; all of them still count toward the
        // total.
        if (e.type == 'd' || (e.path.rfind("many/", 0) == 0 && e.path.find(" 1") == std::string::npos))
            continue;
        EXPECT_EQ(listed_[e.path].size, e.size);
        NodeRecord node;
        ASSERT_TRUE(volume_->readNode(listed_[e.path].node, node).ok());
        EXPECT_TRUE(ReadAll(*source_, node) == IcatData(image_, 0, e.node)) << "icat reads otherwise";
    }
    // Every listed path was met in fls's output, so both tools see the same set.
    EXPECT_EQ(compared, listed_.size());
}

TEST_F(ExfatVolumeImage, AMainBootRegionThatFailsItsChecksumGivesWayToTheBackup)
{
    // With 512-byte sectors this flips a byte in the main region's second sector, which its boot
    // checksum covers, so the mount has to take the copy 12 sectors on.
    ASSERT_EQ(remount([](std::vector<uint8_t>& image) { image[512 + 100] ^= 1; }).Text(), "ok");
    EXPECT_TRUE(volume_->bootRegionFromBackup());
    NodeRecord node;
    ASSERT_TRUE(volume_->readNode(listed_.at("medium.bin").node, node).ok());
    EXPECT_TRUE(ReadAll(*source_, node) == Pattern(300 * kKiB + 17, 5));

    const ReadResult neither = remount([](std::vector<uint8_t>& image) {
        image[512 + 100] ^= 1;
        // The same byte in the backup region, so both copies fail and the mount must report a
        // checksum error.
        image[12 * 512 + 512 + 100] ^= 1;
    });
    EXPECT_FALSE(neither.ok());
    EXPECT_NE(neither.what.find("checksum"), std::string::npos) << neither.what;
}

TEST_F(ExfatVolumeImage, EntrySetsThatFailTheirChecksumOrEndEarlyAreNamed)
{
    const uint64_t longName = fileEntryOf(kLongName);
    // Flips a bit in the set's fourth entry without resealing, so the mount succeeds but the set
    // checksum no longer matches.
    ASSERT_EQ(remount([&](std::vector<uint8_t>& image) { image[longName + 3 * exfat::entry::kSize + 5] ^= 0x20; }).Text(), "ok");
    NodeRecord node;
    ASSERT_TRUE(volume_->readNode(listed_.at(kLongName).node, node).ok());
    EXPECT_NE(node.problem.Text().find("fails its checksum"), std::string::npos) << node.problem.Text();
    NodeRecord root;
    ASSERT_TRUE(volume_->readNode(volume_->rootNode(), root).ok());
    EXPECT_NE(root.problem.Text().find("fails its checksum"), std::string::npos) << "the folder names it too";

    // A set that promises more entries than follow it is dropped; the next set still counts.
    const uint64_t deep = fileEntryOf("a/b/c/deep.txt");
    ASSERT_EQ(remount([&](std::vector<uint8_t>& image) {
                  // The set now claims the most secondaries allowed, and reseal makes its checksum
                  // agree, so only the early end of the entries is left to detect.
                  image[deep + exfat::file::kSecondaryCount] = exfat::file::kMaxSecondaries;
                  reseal(image, deep);
              }).Text(), "ok");
    NodeRecord folder;
    ASSERT_TRUE(volume_->readNode(listed_.at("a/b/c").node, folder).ok());
    EXPECT_NE(folder.problem.Text().find("ends after"), std::string::npos) << folder.problem.Text();
    // deep.txt was the folder's only entry, so dropping its set leaves the listing empty.
    EXPECT_TRUE(folder.entries.empty());
}

TEST_F(ExfatVolumeImage, BytesPastTheValidDataLengthReadAsZerosAndAreAHole)
{
    const uint64_t medium = fileEntryOf("medium.bin");
    ASSERT_EQ(remount([&](std::vector<uint8_t>& image) {
                  uint8_t* stream = image.data() + medium + exfat::entry::kSize;
                  // The valid data length drops to 8192 while the file's length stays 300 KiB +
                  // 17, and reseal keeps the changed set's checksum valid.
                  const uint64_t valid = 8192;
                  for (int i = 0; i < 8; ++i)
                      stream[exfat::stream::kValidDataLength + i] = uint8_t(valid >> (8 * i));
                  reseal(image, medium);
              }).Text(), "ok");
    NodeRecord node;
    ASSERT_TRUE(volume_->readNode(listed_.at("medium.bin").node, node).ok());
    EXPECT_TRUE(node.problem.ok()) << node.problem.Text();
    EXPECT_EQ(node.size, 300 * kKiB + 17);
    ASSERT_FALSE(node.extents.empty());
    EXPECT_TRUE(node.extents.back().hole);
    // The extents still cover the whole length: 307217 bytes round up to 601 sectors, the hole
    // included.
    EXPECT_EQ(node.extentSectors(), (node.size + 511) / 512);
    const std::string got = ReadAll(*source_, node);
    EXPECT_TRUE(got.substr(0, 8192) == Pattern(300 * kKiB + 17, 5).substr(0, 8192));
    // Every byte from 8192 on reads as zero; any untouched 0xEE fill byte would fail this.
    EXPECT_EQ(got.find_first_not_of('\0', 8192), std::string::npos);
}

} // namespace
