// A FAT16 volume made by mkfs.vfat and mcopy, then damaged in memory: loops,
// free and foreign clusters in chains, a first table lost or unreadable, a
// long name that is not its entry's, boot sectors that describe no volume.
// Every case ends with a problem named or the stored data, never a hang.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ExtImage.h"
#include "FatFormat.h"
#include "FatImage.h"
#include "FatVolume.h"
#include "MemorySource.h"
#include "NodeData.h"
#include "ProblemRangeSource.h"
#include "TempDir.h"
#include "TestContainers.h"

using namespace orvane;
using namespace orvane::testing;

namespace {

constexpr uint64_t kKiB = 1024;

// Gives the PatternData bytes as a string, so a file written from Pattern(length, seed) can be
// compared with a string read back from the image using the same length and seed.
std::string Pattern(size_t length, uint32_t seed)
{
    const std::vector<uint8_t> bytes = PatternData(length, seed);
    return std::string(bytes.begin(), bytes.end());
}

// The pristine image, made once for the whole suite.
class FatDamage : public ::testing::Test {
protected:
    // Builds the image once for all tests. If the tools are missing, or making or filling the
    // image returns a message, pristine_ stays null and SetUp skips every test. The options ask
    // for FAT16 on 16M with 512-byte sectors and 4 sectors a cluster, so a cluster is 2 KiB and
    // the 20 KiB data.bin takes 10 of them.
    static void SetUpTestSuite()
    {
        if (!CanMakeFatImages())
            return;
        scratch_ = new TempDir;
        const std::string image = scratch_->file("fat16.img");
        const std::string tree = scratch_->file("tree");
        WriteTreeFile(tree + "/data.bin", Pattern(20 * kKiB, 1));
        WriteTreeFile(tree + "/a long name for the second file.txt", "second\n");
        // 150 long-named files make the folder "many" span several clusters, which the
        // looping-folder test needs.
        for (int i = 0; i < 150; ++i)
            WriteTreeFile(tree + "/many/file " + std::to_string(i) + ".txt", std::to_string(i));
        // Both helpers return an empty string on success; any other text is a failure, and the
        // suite is then skipped.
        if (!MakeFatImage(image, {16, "16M", 512, 4}).empty() || !CopyTreeIntoFat(image, tree).empty())
            return;
        // Tests copy these bytes before damaging them, so no test sees another's damage.
        pristine_ = new std::vector<uint8_t>(ReadWholeFile(image));
    }
    static void TearDownTestSuite()
    {
        delete pristine_;
        delete scratch_;
        pristine_ = nullptr;
        scratch_ = nullptr;
    }
    // Mounts the undamaged bytes to learn the layout and map each root name to its node number.
    // The damage tests need both to find table entries and directory entries in their own copies.
    void SetUp() override
    {
        if (!pristine_)
            GTEST_SKIP() << "mkfs.vfat (dosfstools) and mcopy (mtools) are needed to make FAT images";
        MemorySource source(*pristine_);
        FatVolume volume(source);
        ASSERT_EQ(volume.mount(0).Text(), "ok");
        layout_ = volume.layout();
        NodeRecord root;
        ASSERT_TRUE(volume.readNode(volume.rootNode(), root).ok());
        for (const NodeEntry& entry : root.entries)
            nodes_[entry.name] = entry.node;
    }

    // The cluster that holds the start of node `name`'s data.
    uint32_t firstClusterOf(const std::string& name)
    {
        // A node number counts directory entries from the start of the image, so multiplying by
        // the entry size gives the byte offset of the short entry. Only the low 16 bits of the
        // first cluster are read, which is all FAT16 uses.
        const uint64_t at = nodes_.at(name) * fat::entry::kSize;
        return uint32_t((*pristine_)[at + fat::entry::kClusterLow] | ((*pristine_)[at + fat::entry::kClusterLow + 1] << 8));
    }
    uint16_t nextOf(uint32_t cluster) const
    {
        // FAT16 entries are two little-endian bytes. The entry for cluster c sits at fatOffset(0)
        // + 2c, so cluster 5 is at 10 bytes past the table's start.
        const uint64_t at = layout_.fatOffset(0) + uint64_t(cluster) * 2;
        return uint16_t((*pristine_)[at] | ((*pristine_)[at + 1] << 8));
    }
    // Sets a FAT16 entry in every copy of the table.
    void setNext(std::vector<uint8_t>& image, uint32_t cluster, uint16_t value)
    {
        // All copies are damaged alike, so the volume cannot fall back to an intact copy and hide
        // the broken chain.
        for (uint32_t copy = 0; copy < layout_.fatCount; ++copy) {
            const uint64_t at = layout_.fatOffset(copy) + uint64_t(cluster) * 2;
            image[at] = uint8_t(value);
            image[at + 1] = uint8_t(value >> 8);
        }
    }

    // scratch_ owns the directory that holds the image and tree. pristine_ holds the undamaged
    // bytes and is null when the image could not be made. layout_ and nodes_ are refilled by each
    // test's SetUp.
    static TempDir* scratch_;
    static std::vector<uint8_t>* pristine_;
    FatLayout layout_;
    std::map<std::string, uint64_t> nodes_;
};

TempDir* FatDamage::scratch_ = nullptr;
std::vector<uint8_t>* FatDamage::pristine_ = nullptr;

TEST_F(FatDamage, BrokenChainsAreNamedAndNeverFollowedForever)
{
    // secondNext gives the value to store in the entry of the file's second cluster, from its
    // first cluster. named is text the node's problem must contain.
    struct ChainCase {
        const char* label;
        std::function<uint16_t(uint32_t first)> secondNext;   // what the file's second cluster points to
        const char* named;
    };
    // Ten past the cluster count is beyond every data cluster the volume has.
    const uint16_t pastTheClusters = uint16_t(layout_.clusterCount + 10);
    const std::vector<ChainCase> cases = {
        {"a loop back to the first cluster", [](uint32_t first) { return uint16_t(first); }, "comes back to cluster"},
        {"a free cluster inside the chain", [](uint32_t) { return uint16_t(0); }, "marked free"},
        {"a bad cluster inside the chain", [](uint32_t) { return uint16_t(0xFFF7); }, "marked bad"},
        {"a cluster past the volume's", [&](uint32_t) { return pastTheClusters; }, "is no cluster of the volume"},
    };
    for (const ChainCase& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<uint8_t> image = *pristine_;
        const uint32_t first = firstClusterOf("data.bin");
        // Treats the cluster after the first as the file's second, as mcopy lays out a file on a
        // fresh image, so only the link out of that cluster changes.
        setNext(image, first + 1, c.secondNext(first));
        MemorySource source(image);
        FatVolume volume(source);
        ASSERT_EQ(volume.mount(0).Text(), "ok");
        NodeRecord node;
        ASSERT_TRUE(volume.readNode(nodes_.at("data.bin"), node).ok());
        EXPECT_NE(node.problem.Text().find(c.named), std::string::npos) << node.problem.Text();
        // The node keeps its full 20 KiB size even though the chain breaks.
        EXPECT_EQ(node.extentSectors() * 512, 20 * kKiB) << "the size is covered, the missing part a hole";
        ASSERT_FALSE(node.extents.empty());
        // The part past the break is given as a hole at the end, not as data from the wrong
        // clusters.
        EXPECT_TRUE(node.extents.back().hole);
    }
}

TEST_F(FatDamage, AFolderWhoseChainLoopsListsWhatItHoldsOnce)
{
    std::vector<uint8_t> image = *pristine_;
    const uint32_t first = firstClusterOf("many");
    // Follows two links in the undamaged table. Pointing the third cluster back to the first makes
    // the chain first→second→third→first.
    const uint32_t third = nextOf(nextOf(first));
    // Values from 0xFFF0 up are reserved, bad or end marks, not a third cluster.
    ASSERT_LT(third, 0xFFF0) << "the folder holds at least three clusters";
    setNext(image, third, uint16_t(first));
    MemorySource source(image);
    FatVolume volume(source);
    ASSERT_EQ(volume.mount(0).Text(), "ok");
    NodeRecord folder;
    ASSERT_TRUE(volume.readNode(nodes_.at("many"), folder).ok());
    EXPECT_NE(folder.problem.Text().find("comes back to cluster"), std::string::npos) << folder.problem.Text();
    // With the loop, entries must still appear at most once each. The lower bound shows what was
    // read before the loop is kept.
    EXPECT_LE(folder.entries.size(), 150u);
    EXPECT_GT(folder.entries.size(), 0u);
}

TEST_F(FatDamage, ALostOrUnreadableFirstTableIsReadFromTheSecond)
{
    std::vector<uint8_t> zeroed = *pristine_;
    // Zeroes every byte between the starts of the first and second tables, so the first table says
    // every cluster is free.
    std::fill(zeroed.begin() + long(layout_.fatOffset(0)), zeroed.begin() + long(layout_.fatOffset(1)), uint8_t(0));
    MemorySource zeroedSource(zeroed);
    MemorySource pristineSource(*pristine_);
    // Leaves the bytes intact but reports the first table's range as unreadable, which checks the
    // read-failure path apart from the zeroed-content path.
    ProblemRangeSource unreadable(pristineSource, layout_.fatOffset(0), layout_.fatOffset(1), ReadProblem::Unreadable);
    const std::vector<std::pair<const char*, const ByteSource*>> cases = {{"zeroed", &zeroedSource},
                                                                          {"unreadable", &unreadable}};
    for (const auto& [label, source] : cases) {
        SCOPED_TRACE(label);
        FatVolume volume(*source);
        ASSERT_EQ(volume.mount(0).Text(), "ok");
        // Table 1 is the second copy, counting from 0.
        EXPECT_EQ(volume.tableInUse(), 1u);
        NodeRecord node;
        ASSERT_TRUE(volume.readNode(nodes_.at("data.bin"), node).ok());
        EXPECT_TRUE(node.problem.ok()) << node.problem.Text();
        std::string got(node.size, '\0');
        ASSERT_TRUE(ReadNodeData(*source, node, 0, got.size(), reinterpret_cast<uint8_t*>(got.data())).ok());
        // The data must equal what setup wrote, which shows the chain came from the second table.
        EXPECT_TRUE(got == Pattern(20 * kKiB, 1));
    }
}

TEST_F(FatDamage, ALongNameWhoseChecksumIsAnotherEntrysGivesWayToTheShortName)
{
    std::vector<uint8_t> image = *pristine_;
    const uint64_t shortEntry = nodes_.at("a long name for the second file.txt") * fat::entry::kSize;
    // The piece just before the short entry carries the checksum of its name.
    image[shortEntry - fat::entry::kSize + fat::long_name::kChecksum] ^= 0x5A;
    MemorySource source(image);
    FatVolume volume(source);
    ASSERT_EQ(volume.mount(0).Text(), "ok");
    NodeRecord root;
    ASSERT_TRUE(volume.readNode(volume.rootNode(), root).ok());
    bool found = false;
    for (const NodeEntry& entry : root.entries)
        if (entry.node * fat::entry::kSize == shortEntry) {
            found = true;
            // The name must be the generated short name, starting with the first letters of the
            // long name and holding a '~', not the long name.
            EXPECT_EQ(entry.name.find("ALONGN"), 0u) << entry.name;
            EXPECT_NE(entry.name.find('~'), std::string::npos) << entry.name;
        }
    EXPECT_TRUE(found);
}

TEST_F(FatDamage, BootSectorsThatDescribeNoVolumeAreRefusedWithTheReason)
{
    struct BootCase {
        const char* label;
        size_t offset;
        std::vector<uint8_t> bytes;
        const char* named;
    };
    // Each case writes the given bytes at an offset of an undamaged boot sector and expects the
    // named text in the mount's reason. 0xFFFF total sectors of 512 bytes is about 32 MiB, past
    // the 16M image. One table sector holds only 256 two-byte entries, far fewer than the clusters
    // of 16 MiB in 2 KiB clusters.
    const std::vector<BootCase> cases = {
        {"no jump", fat::boot::kJump, {0x00}, "does not start with a jump"},
        {"sector size 0", fat::boot::kBytesPerSector, {0, 0}, "sector size 0"},
        {"three sectors a cluster", fat::boot::kSectorsPerCluster, {3}, "sectors per cluster 3"},
        {"no tables", fat::boot::kFatCount, {0}, "tables 0"},
        {"more sectors than the disk", fat::boot::kTotalSectors16, {0xFF, 0xFF}, "reach past its partition"},
        {"a table too small", fat::boot::kFatSectors16, {1, 0}, "cannot hold"},
        {"named NTFS", fat::boot::kOemName, {'N', 'T', 'F', 'S', ' ', ' ', ' ', ' '}, "another file system's"},
    };
    for (const BootCase& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<uint8_t> image = *pristine_;
        std::copy(c.bytes.begin(), c.bytes.end(), image.begin() + long(c.offset));
        MemorySource source(image);
        FatVolume volume(source);
        const ReadResult mounted = volume.mount(0);
        EXPECT_FALSE(mounted.ok());
        EXPECT_NE(mounted.what.find(c.named), std::string::npos) << mounted.what;
        NodeRecord root;
        // After a refused mount, reading even the root must fail rather than use a half-read
        // layout.
        EXPECT_FALSE(volume.readNode(volume.rootNode(), root).ok());
    }
}

TEST_F(FatDamage, NodeNumbersThatNameNoEntryAreRefused)
{
    MemorySource source(*pristine_);
    FatVolume volume(source);
    ASSERT_EQ(volume.mount(0).Text(), "ok");
    // Node 0 is offset 0, the boot sector. pastTheEnd is five entries beyond the image's last.
    const uint64_t bootSector = 0, pastTheEnd = pristine_->size() / fat::entry::kSize + 5;
    // The entry just before a long-named file's short entry is a long-name piece, not a file
    // entry.
    const uint64_t longNamePiece = nodes_.at("a long name for the second file.txt") - 1;
    // UINT64_MAX is a number whose byte offset cannot be represented.
    for (uint64_t number : {bootSector, pastTheEnd, longNamePiece, UINT64_MAX}) {
        SCOPED_TRACE(number);
        NodeRecord node;
        EXPECT_FALSE(volume.readNode(number, node).ok());
        // Both the result and the node's own problem report the refusal.
        EXPECT_FALSE(node.problem.ok());
    }
}

} // namespace
