// LVM2 volume groups made by the real tools (pvcreate, vgcreate, and
// vgcfgrestore for the logical volumes, on loop devices over the image) read
// back: the logical volumes `lvs` lists, each with an ext4 file system whose
// files read as written, through linear, two-segment and striped mappings.
// Then the same disk damaged: every fault named, nothing read from garbage.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <sstream>

#include "ByteSpan.h"
#include "ExtImage.h"
#include "LvmChecksum.h"
#include "LvmConfigParser.h"
#include "LvmFormat.h"
#include "LvmImage.h"
#include "MemorySource.h"
#include "NodeData.h"
#include "NodeTree.h"
#include "PartitionVolume.h"
#include "TempDir.h"
#include "TestContainers.h"

namespace {

using namespace orvane;
using orvane::testing::LvmDisk;
using orvane::testing::LvmDiskLayout;
using orvane::testing::LvmVolume;
using orvane::testing::TempDir;

constexpr uint64_t kMiB = 1024 * 1024;

// Two LVM partitions; three volumes over them: one linear, one of two
// segments on both physical volumes, one striped over both in 64 KiB chunks.
LvmDiskLayout ThreeVolumes(const std::string& group)
{
    LvmDiskLayout layout;
    layout.diskBytes = 48 * kMiB;
    layout.sfdiskScript = "label: dos\nstart=2048, size=40960, type=8e\nstart=45056, size=49152, type=8e\n";
    layout.pvRegions = {{2048 * 512, 40960 * 512}, {45056 * 512, 49152 * 512}};
    layout.group = group;
    layout.volumes = {{"lin", {{4, {{0, 0}}}}},
                      {"two", {{3, {{0, 4}}}, {3, {{1, 0}}}}},
                      {"str", {{4, {{0, 8}, {1, 4}}, 128}}}};
    return layout;
}

// Numbered lines, larger than a stripe chunk and an extent so that the
// file crosses both.
std::string LargeContent(const std::string& name)
{
    std::string large;
    for (size_t i = 0; large.size() < 2 * kMiB + 777; ++i)
        large += name + ":" + std::to_string(i) + "\n";
    return large;
}

// An ext4 image of `bytes` whose files name the volume.
std::string ExtContent(const TempDir& scratch, const std::string& name, uint64_t bytes)
{
    const std::string tree = scratch.file("tree-" + name);
    orvane::testing::WriteTreeFile(tree + "/name.txt", "volume " + name + "\n");
    orvane::testing::WriteTreeFile(tree + "/deep/large.bin", LargeContent(name));
    orvane::testing::ExtImageOptions options;
    options.size = std::to_string(bytes / 1024) + "K";
    options.blockSize = 1024;
    const std::string image = scratch.file("ext-" + name);
    const std::string made = orvane::testing::MakeExtImage(tree, image, options);
    if (!made.empty())
        throw std::runtime_error(made);
    const auto content = orvane::testing::ReadWholeFile(image);
    return std::string(content.begin(), content.end());
}

std::string FileOf(PartitionVolume& volume, const std::string& path)
{
    NodeTree tree(*volume.volume());
    NodeTree::Found found;
    std::string error;
    if (!tree.Resolve(path, found, error))
        return "(" + error + ")";
    NodeRecord node;
    tree.Read(found.node, node);
    std::string bytes(node.size, '\0');
    const ReadResult read = ReadNodeData(volume.disk(), node, 0, bytes.size(), reinterpret_cast<uint8_t*>(&bytes[0]));
    return read.ok() ? bytes : "(" + read.Text() + ")";
}

// What `lvs` prints for the records: "vg lv bytes" lines, sorted.
std::string LvsOf(const std::vector<PartitionRecord>& records)
{
    std::vector<std::string> lines;
    for (const PartitionRecord& record : records)
        if (record.scheme == PartitionScheme::LogicalVolume) {
            const size_t slash = record.name.find('/');
            lines.push_back(record.name.substr(0, slash) + " " + record.name.substr(slash + 1) + " "
                            + std::to_string(record.sectorCount() * 512));
        }
    std::sort(lines.begin(), lines.end());
    std::string out;
    for (const std::string& line : lines)
        out += line + "\n";
    return out;
}

class LvmDisks : public ::testing::Test {
protected:
    // Makes the disk and fills every volume with its ext4 file system.
    void make(const LvmDiskLayout& layout)
    {
        layout_ = layout;
        image_ = scratch_.file("disk.img");
        disk_ = orvane::testing::MakeLvmDisk(image_, layout_, scratch_.path());
        if (disk_.skipped)
            return;
        ASSERT_EQ(disk_.problem, "");
        for (const LvmVolume& volume : layout_.volumes) {
            uint64_t extents = 0;
            for (const auto& segment : volume.segments)
                extents += segment.extents;
            orvane::testing::WriteLogicalVolume(image_, layout_, disk_, volume,
                                                ExtContent(scratch_, volume.name, extents * layout_.extentKiB * 1024));
        }
        bytes_ = orvane::testing::ReadWholeFile(image_);
    }

    std::vector<std::string> problemsOf(const std::vector<uint8_t>& bytes, std::vector<PartitionRecord>& records)
    {
        MemorySource source(bytes);
        PartitionVolume volume(source);
        volume.readPartitions(records);
        return volume.problems();
    }

    TempDir scratch_;
    LvmDiskLayout layout_;
    LvmDisk disk_;
    std::string image_;
    std::vector<uint8_t> bytes_;
};

std::string Joined(const std::vector<std::string>& lines)
{
    std::string out;
    for (const std::string& line : lines)
        out += line + "\n";
    return out;
}

} // namespace

TEST_F(LvmDisks, LinearTwoSegmentAndStripedVolumesReadAsLvsListsThem)
{
    make(ThreeVolumes("orvlvmthree"));
    if (disk_.skipped)
        GTEST_SKIP() << disk_.problem;
    MemorySource source(bytes_);
    PartitionVolume volume(source);
    std::vector<PartitionRecord> records;
    ASSERT_EQ(volume.readPartitions(records), 5);
    EXPECT_EQ(Joined(volume.problems()), "");
    EXPECT_EQ(LvsOf(records), disk_.lvs);
    EXPECT_EQ(records[0].typeCode, 0x8E);
    const std::map<std::string, std::string> kinds = {
        {"orvlvmthree/lin", "linear"}, {"orvlvmthree/two", "linear"}, {"orvlvmthree/str", "striped"}};
    for (size_t i = 2; i < records.size(); ++i) {
        const PartitionRecord& record = records[i];
        SCOPED_TRACE(record.name);
        EXPECT_EQ(record.kind, kinds.at(record.name));
        EXPECT_EQ(record.unreadable, "");
        ASSERT_EQ(volume.mount(record).Text(), "ok");
        const std::string lv = record.name.substr(record.name.find('/') + 1);
        EXPECT_EQ(FileOf(volume, "/name.txt"), "volume " + lv + "\n");
        const std::string large = FileOf(volume, "/deep/large.bin");
        EXPECT_TRUE(large == LargeContent(lv)) << large.substr(0, 80);
        // The window mounts by the volume's first LBA, as a partition's.
        PartitionVolume again(source);
        ASSERT_EQ(again.mount(record.firstLba, record.typeCode).Text(), "ok");
        NodeRecord root;
        ASSERT_EQ(again.readRoot(root).Text(), "ok");
        EXPECT_EQ(root.partitionFirstLba, record.firstLba);
    }
    // The partitions that hold the physical volumes hold no file system.
    EXPECT_EQ(volume.mount(records[0]).what, "partition type 142 holds no file system this reader opens");
}

// A physical volume is found by its label wherever it is: a partition of a
// GPT disk typed Linux LVM, one typed Linux data, and a disk with no table.
TEST_F(LvmDisks, PhysicalVolumesAreFoundByTheirLabelInGptPartitionsAndOnAWholeDisk)
{
    struct Case {
        const char* script;
        uint64_t offset;
        uint16_t typeCode;
    };
    const Case cases[] = {
        {"label: gpt\nstart=2048, size=30720, type=E6D6D379-F507-44C2-A23C-238F2A3DF928\n", 2048 * 512, 0x8E},
        {"label: gpt\nstart=4096, size=28672, type=0FC63DAF-8483-4772-8E79-3D69D8477DE4\n", 4096 * 512, 131},
        {"", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        LvmDiskLayout layout;
        layout.diskBytes = 24 * kMiB;
        layout.sfdiskScript = c.script;
        layout.pvRegions = {{c.offset, c.offset ? 28672 * 512 : 0}};
        layout.group = "orvlvmwhere";
        layout.volumes = {{"data", {{5, {{0, 2}}}}}};
        make(layout);
        if (disk_.skipped)
            GTEST_SKIP() << disk_.problem;
        std::vector<PartitionRecord> records;
        EXPECT_EQ(Joined(problemsOf(bytes_, records)), "");
        ASSERT_FALSE(records.empty());
        const PartitionRecord& lv = records.back();
        EXPECT_EQ(lv.name, "orvlvmwhere/data");
        EXPECT_EQ(records.size(), c.offset ? 2u : 1u);
        if (c.offset) {
            EXPECT_EQ(records.front().typeCode, c.typeCode);
        }
        EXPECT_EQ(LvsOf(records), disk_.lvs);
        MemorySource source(bytes_);
        PartitionVolume volume(source);
        ASSERT_EQ(volume.mount(lv).Text(), "ok");
        EXPECT_EQ(FileOf(volume, "/name.txt"), "volume data\n");
    }
}
