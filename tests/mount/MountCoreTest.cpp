// What a mount shows, without the kernel: holes found by SEEK_DATA and
// SEEK_HOLE, the bounded block cache shared by many readers, reads through it
// that keep each block's problem, and the tree built from a backup.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "BackupMount.h"
#include "BlockBufferPool.h"
#include "BlockCache.h"
#include "LvmImage.h"
#include "MountInfo.h"
#include "MountProcess.h"
#include "CachedSource.h"
#include "DifferencingVhdx.h"
#include "MemorySource.h"
#include "MountedFile.h"
#include "ProblemRangeSource.h"
#include "PageBytes.h"
#include "TempDir.h"
#include "TestContainers.h"

using namespace orvane;
using orvane::testing::ContainerBuilder;
using orvane::testing::PatternData;
using orvane::testing::ScratchContainer;

namespace {

constexpr uint64_t kMiB = 1 << 20;

// A file of 10 blocks of 100 bytes whose blocks 2, 3 and 9 are holes, the
// grid shifted by `origin` bytes as a partition's is.
MountedFile holedFile(uint64_t origin, uint64_t size)
{
    MountedFile file;
    file.size = size;
    file.holeBlockSize = 100;
    file.holeOrigin = origin;
    file.blockIsHole = [](uint64_t block) { return block == 2 || block == 3 || block == 9; };
    return file;
}

} // namespace

TEST(MountedFileHoles, SeekDataAndSeekHoleFollowTheGrid)
{
    struct Case {
        uint64_t origin, size, offset;
        std::optional<uint64_t> data, hole;
    };
    const Case cases[] = {
        {0, 1000, 0, 0, 200},
        {0, 1000, 150, 150, 200},
        {0, 1000, 200, 400, 200},
        {0, 1000, 399, 400, 399},
        {0, 1000, 850, 850, 900},
        {0, 1000, 900, std::nullopt, 900},          // the file ends in a hole
        {0, 1000, 1000, std::nullopt, std::nullopt},
        {0, 950, 920, std::nullopt, 920},
        {50, 900, 0, 0, 150},                        // grid block 2 starts at file byte 150
        {50, 900, 150, 350, 150},
        {50, 900, 360, 360, 850},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("origin " + std::to_string(c.origin) + ", offset " + std::to_string(c.offset));
        const MountedFile file = holedFile(c.origin, c.size);
        EXPECT_EQ(file.nextData(c.offset), c.data);
        EXPECT_EQ(file.nextHole(c.offset), c.hole);
    }
    EXPECT_EQ(holedFile(0, 1000).heldBytes(), 700u);
    MountedFile plain;
    plain.size = 10;
    EXPECT_EQ(plain.nextHole(3), 10u) << "without holes the only hole is the end";
    EXPECT_EQ(plain.heldBytes(), 10u);
}

TEST(BlockCacheTest, DecodesABlockOnceForManyReadersAndStaysWithinItsBound)
{
    BlockCache cache(3 * 100);
    std::atomic<int> loads{0};
    auto loader = [&loads] {
        ++loads;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        auto block = std::make_shared<CachedBlock>(100);
        std::fill(block->bytes.get(), block->bytes.get() + 100, uint8_t(7));
        return std::shared_ptr<const CachedBlock>(block);
    };
    std::vector<std::thread> readers;
    for (int i = 0; i < 8; ++i)
        readers.emplace_back([&] { EXPECT_EQ(cache.Get({1, 5}, loader)->bytes[99], 7); });
    for (std::thread& reader : readers)
        reader.join();
    EXPECT_EQ(loads, 1) << "readers of a block being decoded wait for it";

    for (uint64_t block = 0; block < 10; ++block)
        cache.Get({2, block}, loader);
    EXPECT_LE(cache.CachedBytes(), 300u);
    EXPECT_TRUE(cache.Holds({2, 9}));
    EXPECT_FALSE(cache.Holds({2, 0})) << "the least recently used block goes first";
}

// The kernel writes a mount point's space, tab, newline and backslash as
// octal escapes; anything else stays as it is.
TEST(MountInfoTest, UnescapesTheKernelsOctalEscapes)
{
    const std::pair<const char*, const char*> cases[] = {
        {"/mnt/my\\040backup", "/mnt/my backup"}, {"/a\\011b\\012c", "/a\tb\nc"},
        {"/back\\134slash", "/back\\slash"},   {"/plain", "/plain"},
        {"/short\\04", "/short\\04"},         {"/not\\08x", "/not\\08x"},
    };
    for (const auto& [field, text] : cases)
        EXPECT_EQ(MountInfo::Unescape(field), text) << field;
}

// What the sanitizers write on a finding fails a mount test; a mount's own lines do not.
TEST(MountProcessTest, TellsASanitizerReportFromTheMountsOwnLines)
{
    const std::pair<const char*, bool> cases[] = {
        {"==123==ERROR: AddressSanitizer: heap-use-after-free on address 0x6020", true},
        {"../cli/FuseFileSystem.cpp:40:12: runtime error: signed integer overflow", true},
        {"SUMMARY: UndefinedBehaviorSanitizer: undefined-behavior ../x.cpp:1:2", true},
        {"==9==ERROR: LeakSanitizer: detected memory leaks", true},
        {"orvane-cli: /damaged.bin: damaged: block 1 (offset 1048576): CRC-32C mismatch", false},
        {"", false},
    };
    for (const auto& [log, report] : cases)
        EXPECT_EQ(orvane::testing::MountProcess::HasSanitizerReport(log), report) << log;
}

// A dropped block's buffer is decoded into again by the next block of its
// size; one of another size gets its own; no more than the bound wait.
TEST(BlockBufferPoolTest, GivesADroppedBlocksBufferToTheNextBlockOfItsSize)
{
    const std::shared_ptr<BlockBufferPool> pool = BlockBufferPool::Make(2);
    std::shared_ptr<CachedBlock> first = pool->Take(100);
    const uint8_t* memory = first->bytes.get();
    first.reset();
    EXPECT_EQ(pool->WaitingBuffers(), 1u);
    EXPECT_NE(pool->Take(50)->bytes.get(), memory) << "another size";
    EXPECT_EQ(pool->Take(100)->bytes.get(), memory);

    std::vector<std::shared_ptr<CachedBlock>> held;
    for (int i = 0; i < 5; ++i)
        held.push_back(pool->Take(100));
    held.clear();
    EXPECT_EQ(pool->WaitingBuffers(), 2u);
}

// Reads through the cache are the source's bytes; a block with a problem is
// told once when decoded and every read that touches it says so.
TEST(CachedSourceTest, ReadsTheSourcesBytesAndKeepsEachBlocksProblem)
{
    MemorySource memory(PatternData(1000, 3));
    orvane::testing::ProblemRangeSource damaged(memory, 300, 400, ReadProblem::Corrupt);
    BlockCache cache(10000);
    CachedSource source(damaged, 100, cache);
    std::atomic<int> told{0};
    source.setProblemListener([&told](const ReadResult&) { ++told; });
    // Stopped before the source goes: its jobs read the source.
    ReadAhead readAhead(2);
    source.setReadAhead(&readAhead);

    struct Case {
        uint64_t offset, length;
        bool ok;
    };
    const Case cases[] = {{0, 300, true}, {250, 100, false}, {310, 10, false}, {400, 600, true}, {950, 50, true},
                          {990, 20, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.offset) + "+" + std::to_string(c.length));
        std::vector<uint8_t> got(c.length, 0xEE);
        const ReadResult read = source.read(c.offset, c.length, got.data());
        EXPECT_EQ(read.ok(), c.ok) << read.Text();
        EXPECT_EQ(read.bytes, c.length);
        for (uint64_t i = 0; i < c.length; ++i) {
            const uint64_t at = c.offset + i;
            const uint8_t want = at >= 1000 || (at >= 300 && at < 400) ? 0 : memory.bytes()[at];
            ASSERT_EQ(got[i], want) << "at " << at;
        }
    }
    EXPECT_EQ(told, 1);
}

// A folder, a plain stored file and a disk with an MBR of two partitions:
// the tree shows each with its size, and the disk's partitions beside it.
TEST(BackupMountTree, ShowsFoldersFilesAndEachDisksPartitions)
{
    std::vector<uint8_t> disk = PatternData(3 * kMiB, 8);
    std::fill(disk.begin(), disk.begin() + 512, uint8_t(0));
    auto entry = [&disk](int slot, uint32_t firstLba, uint32_t sectors) {
        uint8_t* e = disk.data() + 446 + 16 * slot;
        e[4] = 0x83;
        for (int i = 0; i < 4; ++i) {
            e[8 + i] = uint8_t(firstLba >> (8 * i));
            e[12 + i] = uint8_t(sectors >> (8 * i));
        }
    };
    entry(0, 2048, 1000);
    entry(1, 4000, 2000);
    disk[510] = 0x55;
    disk[511] = 0xAA;
    ContainerBuilder builder;
    builder.addFile("docs/notes.bin", 3, PatternData(5000, 2));
    builder.addFile("disks/disk0.img", 5, disk);
    ScratchContainer scratch;
    scratch.write(builder);
    ASSERT_EQ(scratch.open().result.outcome, OpeningOutcome::Opened);

    std::vector<std::string> logged;
    BackupMountOptions options;
    options.modified.tv_sec = 1234567;
    options.log = [&logged](const std::string& line) { logged.push_back(line); };
    BackupMount mount(scratch.storage, BackupTree(scratch.storage), options);
    mount.Build(TaskContext::Silent());
    EXPECT_TRUE(logged.empty()) << logged.front();
    const MountTree& tree = mount.Tree();

    struct Case {
        const char* path;
        uint64_t size;
    };
    const Case cases[] = {{"docs/notes.bin", 5000},
                          {"disks/disk0.img", 3 * kMiB},
                          {"disks/disk0.img.parts/p1", 1000 * 512},
                          {"disks/disk0.img.parts/p2", 2000 * 512}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        uint64_t node = MountTree::kRoot;
        for (const std::string& name : BackupTree::SplitPath(c.path))
            node = tree.Lookup(node, name);
        const MountTree::Node* found = tree.Find(node);
        ASSERT_NE(found, nullptr);
        ASSERT_FALSE(found->folder);
        EXPECT_EQ(found->file.size, c.size);
        EXPECT_EQ(found->file.modified.tv_sec, 1234567);
        EXPECT_EQ(tree.PathOf(node), "/" + std::string(c.path));
    }
    const uint64_t p2 = tree.Lookup(tree.Lookup(tree.Lookup(MountTree::kRoot, "disks"), "disk0.img.parts"), "p2");
    std::vector<uint8_t> got(2000 * 512);
    ASSERT_TRUE(tree.Find(p2)->file.source->read(0, got.size(), got.data()).ok());
    EXPECT_TRUE(std::equal(got.begin(), got.end(), disk.begin() + 4000 * 512));
    EXPECT_EQ(tree.Lookup(tree.Lookup(MountTree::kRoot, "docs"), "notes.bin.parts"), 0u) << "no table, no partitions";
}

// Stored VHDX files stay files of their own bytes; NAME.parts/ lists the
// partitions of the disk inside: a dynamic file's, and a differencing file's
// read over its parent stored in another folder. A child whose parent the
// backup does not hold shows no partitions read from zeros, and says why.
TEST(BackupMountTree, PartitionsOfVhdxFilesAreThoseOfTheDiskInside)
{
    std::vector<uint8_t> disk = PatternData(8 * kMiB, 8);
    std::fill(disk.begin(), disk.begin() + 512, uint8_t(0));
    // One block of zeros inside p2, which the dynamic file does not store.
    std::fill(disk.begin() + 3 * kMiB, disk.begin() + 4 * kMiB, uint8_t(0));
    for (const auto& [slot, first, sectors] : {std::tuple{0, 2048u, 1000u}, std::tuple{1, 4000u, 8000u}}) {
        uint8_t* e = disk.data() + 446 + 16 * slot;
        e[4] = 0x83;
        for (int i = 0; i < 4; ++i) {
            e[8 + i] = uint8_t(first >> (8 * i));
            e[12 + i] = uint8_t(sectors >> (8 * i));
        }
    }
    disk[510] = 0x55;
    disk[511] = 0xAA;
    std::vector<uint8_t> childDisk = disk;
    std::fill_n(childDisk.begin() + 5 * kMiB + 1024, 1024, uint8_t(0x3C));
    orvane::testing::TempDir dir;
    orvane::testing::WriteWholeFile(dir.file("disk.raw"), disk);
    orvane::testing::WriteWholeFile(dir.file("child.raw"), childDisk);
    for (const auto& [raw, vhdx] : {std::pair{"disk.raw", "base.vhdx"}, std::pair{"child.raw", "child.vhdx"}}) {
        const std::string problem = orvane::testing::ConvertToVhdx(dir.file(raw), dir.file(vhdx), "-o block_size=1M");
        if (!problem.empty())
            GTEST_SKIP() << problem;
    }
    const std::vector<uint8_t> base = orvane::testing::ReadWholeFile(dir.file("base.vhdx"));
    std::vector<uint8_t> child = orvane::testing::ReadWholeFile(dir.file("child.vhdx"));
    std::vector<uint8_t> orphan = child;
    orvane::testing::MakeDifferencingVhdx(child, childDisk, base, disk, {{"..\\base\\BASE.vhdx"}, 5, {}});
    orvane::testing::MakeDifferencingVhdx(orphan, childDisk, base, disk, {{"missing.vhdx"}, {}, {}});
    ContainerBuilder builder;
    builder.addFile("base/base.vhdx", 5, base);
    builder.addFile("vm/child.vhdx", 5, child);
    builder.addFile("orphan/child.vhdx", 5, orphan);
    ScratchContainer scratch;
    scratch.write(builder);
    ASSERT_EQ(scratch.open().result.outcome, OpeningOutcome::Opened);
    std::vector<std::string> logged;
    BackupMountOptions options;
    options.log = [&logged](const std::string& line) { logged.push_back(line); };
    BackupMount mount(scratch.storage, BackupTree(scratch.storage), options);
    mount.Build(TaskContext::Silent());
    const MountTree& tree = mount.Tree();
    auto find = [&tree](const std::string& path) {
        uint64_t node = MountTree::kRoot;
        for (const std::string& name : BackupTree::SplitPath(path))
            node = node == 0 ? 0 : tree.Lookup(node, name);
        return node == 0 ? nullptr : tree.Find(node);
    };
    ASSERT_NE(find("base/base.vhdx"), nullptr);
    EXPECT_EQ(find("base/base.vhdx")->file.size, base.size()) << "the file is its own bytes";
    for (const auto& [path, expected] : {std::pair{"base/base.vhdx.parts/p2", &disk}, std::pair{"vm/child.vhdx.parts/p2", &childDisk}}) {
        SCOPED_TRACE(path);
        const MountTree::Node* part = find(path);
        ASSERT_NE(part, nullptr);
        ASSERT_EQ(part->file.size, 8000u * 512);
        std::vector<uint8_t> got(part->file.size);
        const ReadResult read = part->file.source->read(0, got.size(), got.data());
        EXPECT_TRUE(read.ok()) << read.Text();
        EXPECT_TRUE(std::equal(got.begin(), got.end(), expected->begin() + 4000 * 512));
    }
    // The block the dynamic file leaves out is a hole of the partition, seen
    // by SEEK_HOLE; the rest is data.
    const MountedFile& p2 = find("base/base.vhdx.parts/p2")->file;
    const uint64_t holeStart = 3 * kMiB - 4000 * 512;
    EXPECT_EQ(p2.nextHole(0), std::optional<uint64_t>(holeStart));
    EXPECT_EQ(p2.nextData(holeStart), std::optional<uint64_t>(holeStart + kMiB));
    EXPECT_EQ(find("orphan/child.vhdx.parts"), nullptr) << "its table is its parent's";
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find("/orphan/child.vhdx: a differencing VHDX: its parent missing.vhdx"), std::string::npos)
        << logged[0];
}

// A stored disk of LVM partitions: NAME.parts/ holds the partitions, then one
// file for each readable logical volume, named vg-lv, of the volume's size and
// bytes, read across its segments.
TEST(BackupMountTree, ReadableLogicalVolumesAreFilesBesideThePartitions)
{
    orvane::testing::TempDir dir;
    orvane::testing::LvmDiskLayout layout = orvane::testing::TwoLvmPartitions("orvmountvg", 24 * kMiB, 20480, 24576, 20480);
    layout.volumes = {{"both", {{2, {{1, 1}}}, {3, {{0, 0}}}}}};
    const std::string image = dir.file("lvm.img");
    const orvane::testing::LvmDisk made = orvane::testing::MakeLvmDisk(image, layout, dir.path());
    if (made.skipped)
        GTEST_SKIP() << made.problem;
    ASSERT_EQ(made.problem, "");
    const std::vector<uint8_t> content = PatternData(5 * kMiB, 9);
    orvane::testing::WriteLogicalVolume(image, layout, made, layout.volumes[0], std::string(content.begin(), content.end()));
    ContainerBuilder builder;
    builder.addFile("disks/disk0.img", 5, orvane::testing::ReadWholeFile(image));
    ScratchContainer scratch;
    scratch.write(builder);
    ASSERT_EQ(scratch.open().result.outcome, OpeningOutcome::Opened);
    BackupMount mount(scratch.storage, BackupTree(scratch.storage), BackupMountOptions());
    mount.Build(TaskContext::Silent());
    const MountTree& tree = mount.Tree();
    const uint64_t parts = tree.Lookup(tree.Lookup(MountTree::kRoot, "disks"), "disk0.img.parts");
    EXPECT_NE(tree.Lookup(parts, "p2"), 0u);
    const MountTree::Node* volume = tree.Find(tree.Lookup(parts, "orvmountvg-both"));
    ASSERT_NE(volume, nullptr);
    ASSERT_EQ(volume->file.size, content.size());
    std::vector<uint8_t> got(content.size());
    ASSERT_TRUE(volume->file.source->read(0, got.size(), got.data()).ok());
    EXPECT_TRUE(got == content);
}

// A volume group over two stored disks of the backup: each disk's .parts
// folder holds the volume, read across both disks.
TEST(BackupMountTree, AVolumeGroupOverTwoStoredDisksIsAssembledAcrossThem)
{
    orvane::testing::TempDir dir;
    constexpr uint64_t kDiskBytes = 24 * kMiB;
    orvane::testing::LvmDiskLayout layout = orvane::testing::TwoWholeDiskVolumes("orvspanvg", kDiskBytes);
    layout.volumes = {{"data", {{23, {{0, 0}}}, {23, {{1, 0}}}}}};
    const std::string both = dir.file("both.img");
    const orvane::testing::LvmDisk made = orvane::testing::MakeLvmDisk(both, layout, dir.path());
    if (made.skipped)
        GTEST_SKIP() << made.problem;
    ASSERT_EQ(made.problem, "");
    const std::vector<uint8_t> content = PatternData(46 * kMiB, 4);
    orvane::testing::WriteLogicalVolume(both, layout, made, layout.volumes[0], std::string(content.begin(), content.end()));
    const std::string disk0 = dir.file("disk0.img"), disk1 = dir.file("disk1.img");
    orvane::testing::SplitImage(both, kDiskBytes, disk0, disk1);
    orvane::testing::BuilderOptions options;
    options.fullTableEntryCounts = true;
    ContainerBuilder builder(options);
    builder.addImageFile("disks/disk0.img", disk0);
    builder.addImageFile("disks/disk1.img", disk1);
    ScratchContainer scratch;
    scratch.write(builder);
    ASSERT_EQ(scratch.open().result.outcome, OpeningOutcome::Opened);
    BackupMount mount(scratch.storage, BackupTree(scratch.storage), BackupMountOptions());
    mount.Build(TaskContext::Silent());
    const MountTree& tree = mount.Tree();
    const uint64_t disks = tree.Lookup(MountTree::kRoot, "disks");
    for (const char* parts : {"disk0.img.parts", "disk1.img.parts"}) {
        SCOPED_TRACE(parts);
        const MountTree::Node* volume = tree.Find(tree.Lookup(tree.Lookup(disks, parts), "orvspanvg-data"));
        ASSERT_NE(volume, nullptr);
        ASSERT_EQ(volume->file.size, content.size());
        std::vector<uint8_t> got(content.size());
        ASSERT_TRUE(volume->file.source->read(0, got.size(), got.data()).ok());
        EXPECT_TRUE(got == content);
    }
}

// A stored file whose block table leads nowhere is still shown, with its
// size; every read of it fails, and the log says why once.
TEST(BackupMountTree, AFileWhoseBlockListCannotBeCompiledIsShownAndItsReadsFail)
{
    ContainerBuilder builder;
    const PageRef data = builder.allocatePage(), tablesRoot = builder.allocatePage();
    const PageRef folder = builder.allocatePage(), root = builder.allocatePage();
    builder.setPage(data, std::vector<uint8_t>(4096, 0x11));
    builder.setPage(tablesRoot, orvane::testing::IndexPage({data}));
    builder.setPage(folder, orvane::testing::DirectoryPage({{3, "notables.bin", 5000, tablesRoot}}));
    builder.setPage(root, orvane::testing::IndexPage({folder}));
    builder.setRootFolderRef(root);
    ScratchContainer scratch;
    scratch.write(builder);
    ASSERT_EQ(scratch.open().result.outcome, OpeningOutcome::Opened);

    std::vector<std::string> logged;
    BackupMountOptions options;
    options.log = [&logged](const std::string& line) { logged.push_back(line); };
    BackupMount mount(scratch.storage, BackupTree(scratch.storage), options);
    mount.Build(TaskContext::Silent());
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged.front().rfind("/notables.bin: damaged: Inconsistent File", 0), 0u) << logged.front();
    const MountTree::Node* file = mount.Tree().Find(mount.Tree().Lookup(MountTree::kRoot, "notables.bin"));
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->file.size, 5000u);
    std::vector<uint8_t> got(100);
    EXPECT_EQ(file->file.source->read(0, got.size(), got.data()).problem, ReadProblem::Corrupt);
}
