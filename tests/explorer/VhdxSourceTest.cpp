// VHDX files made by qemu-img from raw images: the disk read through the
// wrapper is byte for byte the raw image, stretches never written included,
// for dynamic and fixed files and several block sizes. Then copies damaged in
// memory (a header, a region table, a table entry), a differencing disk whose
// parent is not at hand, and differencing disks read over the parent beside
// them (whole blocks and single sectors from the parent, chains, refusals).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ExtImage.h"
#include "DifferencingVhdx.h"
#include "LocalImageSource.h"
#include "LocalParentFinder.h"
#include "MemorySource.h"
#include "ShellQuoted.h"
#include "TempDir.h"
#include "TestContainers.h"
#include "VhdxFormat.h"
#include "VhdxSource.h"
#include "WrappedDisk.h"

using namespace orvane;
using namespace orvane::testing;

namespace {

constexpr uint64_t kMiB = 1024 * 1024;

// A raw disk of 40 MiB with data in a few places and zeros between.
std::vector<uint8_t> RawDisk()
{
    std::vector<uint8_t> disk(40 * kMiB, 0);
    for (const auto& [at, length, seed] : std::vector<std::tuple<uint64_t, size_t, uint32_t>>{
             {0, 4096, 1}, {3 * kMiB - 100, 300, 2}, {17 * kMiB, 2 * kMiB + 5, 3}, {40 * kMiB - 512, 512, 4}}) {
        const std::vector<uint8_t> bytes = PatternData(length, seed);
        std::copy(bytes.begin(), bytes.end(), disk.begin() + long(at));
    }
    return disk;
}

std::vector<uint8_t> ReadDisk(const ByteSource& disk, ReadResult* result = nullptr)
{
    std::vector<uint8_t> bytes(disk.size());
    const ReadResult read = disk.read(0, bytes.size(), bytes.data());
    if (result)
        *result = read;
    return bytes;
}

// Where the region table puts the region `guid`; 0 when it lists none.
uint64_t RegionOffset(const std::vector<uint8_t>& bytes, const vhdx::Guid& guid)
{
    const ByteSpan table(bytes.data() + vhdx::kRegionTableOffsets[0], vhdx::region_table::kSize);
    for (uint32_t i = 0; i < table.u32le(vhdx::region_table::kEntryCount); ++i) {
        const size_t entry = vhdx::region_table::kEntries + i * vhdx::region_table::kEntrySize;
        if (std::equal(guid.begin(), guid.end(), table.data() + entry))
            return table.u64le(entry + vhdx::region_table::kEntryOffset);
    }
    return 0;
}

void SetBatEntry(std::vector<uint8_t>& bytes, uint64_t index, uint64_t entry)
{
    const uint64_t bat = RegionOffset(bytes, vhdx::kBatRegion);
    ASSERT_NE(bat, 0u);
    for (int i = 0; i < 8; ++i)
        bytes[bat + index * 8 + i] = uint8_t(entry >> (8 * i));
}

class VhdxFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!ToolAvailable("qemu-img"))
            GTEST_SKIP() << "qemu-img (qemu-utils) is needed to make VHDX files";
        raw_ = RawDisk();
        rawPath_ = scratch_.file("disk.raw");
        WriteWholeFile(rawPath_, raw_);
    }
    std::string convert(const std::string& options)
    {
        const std::string vhdx = scratch_.file("disk-" + std::to_string(++made_) + ".vhdx");
        const ToolRun run = RunTool("qemu-img convert -f raw -O vhdx " + options + " " + ShellQuoted(rawPath_) + " "
                                    + ShellQuoted(vhdx));
        EXPECT_EQ(run.status, 0) << run.output;
        return vhdx;
    }

    TempDir scratch_;
    std::vector<uint8_t> raw_;
    std::string rawPath_;
    int made_ = 0;
};

TEST_F(VhdxFiles, TheDiskInsideIsTheRawImageByteForByte)
{
    for (const std::string options : {"", "-o subformat=fixed", "-o block_size=1M", "-o block_size=32M"}) {
        SCOPED_TRACE(options);
        const std::string vhdx = convert(options);
        LocalImageSource file;
        ASSERT_EQ(file.open(vhdx).Text(), "ok");
        WrappedDisk wrapped;
        ASSERT_EQ(wrapped.open(file).Text(), "ok");
        EXPECT_EQ(wrapped.wrapper(), "VHDX");
        EXPECT_TRUE(wrapped.warnings().empty());
        ASSERT_EQ(wrapped.disk().size(), raw_.size());
        ReadResult read;
        EXPECT_TRUE(ReadDisk(wrapped.disk(), &read) == raw_) << "the disk differs";
        EXPECT_TRUE(read.ok()) << read.Text();
        // Pieces across block boundaries read the same as the whole.
        std::vector<uint8_t> piece(3 * kMiB);
        ASSERT_TRUE(wrapped.disk().read(17 * kMiB - 7, piece.size(), piece.data()).ok());
        EXPECT_TRUE(std::equal(piece.begin(), piece.end(), raw_.begin() + long(17 * kMiB - 7)));
    }
    LocalImageSource rawFile;
    ASSERT_EQ(rawFile.open(rawPath_).Text(), "ok");
    WrappedDisk unwrapped;
    ASSERT_EQ(unwrapped.open(rawFile).Text(), "ok");
    EXPECT_EQ(unwrapped.wrapper(), "raw");
    EXPECT_EQ(&unwrapped.disk(), &rawFile);
}

TEST_F(VhdxFiles, DamageGivesWayToTheOtherCopyOrIsNamed)
{
    const std::vector<uint8_t> made = ReadWholeFile(convert(""));
    struct DamageCase {
        const char* label;
        std::vector<uint64_t> flipped;
        const char* refusal;   // nullptr: the disk still reads whole
    };
    const std::vector<DamageCase> cases = {
        {"first header", {vhdx::kHeaderOffsets[0] + 100}, nullptr},
        {"second header", {vhdx::kHeaderOffsets[1] + 100}, nullptr},
        {"both headers", {vhdx::kHeaderOffsets[0] + 100, vhdx::kHeaderOffsets[1] + 100}, "neither header"},
        {"first region table", {vhdx::kRegionTableOffsets[0] + 20}, nullptr},
        {"both region tables", {vhdx::kRegionTableOffsets[0] + 20, vhdx::kRegionTableOffsets[1] + 20}, "neither region table"},
        {"the file type identifier", {0}, "no file type identifier"},
    };
    for (const DamageCase& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<uint8_t> bytes = made;
        for (uint64_t at : c.flipped)
            bytes[at] ^= 0x40;
        MemorySource file(bytes);
        ReadOutcome<std::unique_ptr<VhdxSource>> opened = VhdxSource::Open(file);
        if (c.refusal) {
            ASSERT_FALSE(opened);
            EXPECT_NE(opened.problem().what.find(c.refusal), std::string::npos) << opened.problem().what;
            continue;
        }
        ASSERT_TRUE(opened) << opened.problem().what;
        EXPECT_TRUE(ReadDisk(*opened.value()) == raw_);
    }
}

TEST_F(VhdxFiles, ABlockWhoseEntryPointsPastTheFileIsNamedNotRead)
{
    std::vector<uint8_t> bytes = ReadWholeFile(convert("-o block_size=1M"));
    MemorySource pristine(bytes);
    ReadOutcome<std::unique_ptr<VhdxSource>> opened = VhdxSource::Open(pristine);
    ASSERT_TRUE(opened);
    // Block 17's entry sent far past the file's end.
    SetBatEntry(bytes, 17, (uint64_t(1) << 40) << vhdx::bat::kOffsetShift | vhdx::bat::kFullyPresent);
    MemorySource damaged(bytes);
    opened = VhdxSource::Open(damaged);
    ASSERT_TRUE(opened);
    std::vector<uint8_t> block(kMiB, 0xEE);
    const ReadResult read = opened.value()->read(17 * kMiB, block.size(), block.data());
    EXPECT_EQ(read.problem, ReadProblem::Corrupt);
    EXPECT_NE(read.what.find("VHDX block 17 lies past the file's end"), std::string::npos) << read.what;
    EXPECT_EQ(std::count(block.begin(), block.end(), 0), long(block.size()));
}

// qemu-img makes no differencing VHDX: a dynamic one is marked as having a
// parent in its file parameters (the metadata region carries no checksum),
// and one of its blocks as not present.
TEST_F(VhdxFiles, ADifferencingDiskSaysItsParentHoldsWhatItDoesNot)
{
    std::vector<uint8_t> bytes = ReadWholeFile(convert("-o block_size=1M"));
    const uint64_t metadata = RegionOffset(bytes, vhdx::kMetadataRegion);
    ASSERT_NE(metadata, 0u);
    // A block of zeros in the raw disk that the child leaves to its parent.
    SetBatEntry(bytes, 5, vhdx::bat::kNotPresent);
    const ByteSpan region(bytes.data() + metadata, bytes.size() - metadata);
    bool marked = false;
    for (uint32_t i = 0; i < region.u16le(vhdx::metadata::kEntryCount); ++i) {
        const size_t entry = vhdx::metadata::kEntries + i * vhdx::metadata::kEntrySize;
        if (std::equal(vhdx::kFileParameters.begin(), vhdx::kFileParameters.end(), region.data() + entry)) {
            bytes[metadata + region.u32le(entry + vhdx::metadata::kEntryOffset) + 4] |= vhdx::metadata::kHasParent;
            marked = true;
        }
    }
    ASSERT_TRUE(marked);
    MemorySource file(bytes);
    WrappedDisk wrapped;
    ASSERT_EQ(wrapped.open(file).Text(), "ok");
    ASSERT_EQ(wrapped.warnings().size(), 1u);
    EXPECT_NE(wrapped.warnings()[0].find("differencing"), std::string::npos);
    ReadResult read;
    const std::vector<uint8_t> got = ReadDisk(wrapped.disk(), &read);
    EXPECT_EQ(read.problem, ReadProblem::Absent);
    EXPECT_NE(read.what.find("held by the parent disk"), std::string::npos) << read.what;
    EXPECT_TRUE(std::equal(got.begin(), got.begin() + 4096, raw_.begin())) << "the blocks it holds still read";
}

// A child disk: the parent's bytes with a block rewritten whole, a few
// sectors of another changed (that block kept sector by sector) and the
// last sector changed; everything else equal, so left to the parent.
class DifferencingFiles : public VhdxFiles {
protected:
    void SetUp() override
    {
        VhdxFiles::SetUp();
        if (IsSkipped())
            return;
        child_ = raw_;
        const std::vector<uint8_t> block = PatternData(kMiB, 9), sectors = PatternData(3 * 512, 10);
        std::copy(block.begin(), block.end(), child_.begin() + long(5 * kMiB));
        std::copy(sectors.begin(), sectors.end(), child_.begin() + long(17 * kMiB + 4096));
        std::fill_n(child_.begin() + long(40 * kMiB - 512), 512, uint8_t(0x5A));
        parentFile_ = ReadWholeFile(convert("-o block_size=1M"));
        WriteWholeFile(rawPath_, child_);
        childFile_ = ReadWholeFile(convert("-o block_size=1M"));
    }
    // The child made differencing of `parent` (a file), named by `paths`.
    std::vector<uint8_t> childOf(const std::vector<uint8_t>& parent, const std::vector<uint8_t>& parentDisk,
                                 const std::vector<std::string>& paths, const std::string& linkage = {})
    {
        std::vector<uint8_t> child = childFile_;
        MakeDifferencingVhdx(child, child_, parent, parentDisk, {paths, 17, linkage});
        return child;
    }

    std::vector<uint8_t> child_, parentFile_, childFile_;
};

TEST_F(DifferencingFiles, AChildReadsOverTheParentBesideItByteForByte)
{
    // The locator's relative path names the parent in other case; the absolute one is a Windows path.
    const std::string folder = scratch_.file("vm");
    ASSERT_EQ(RunTool("mkdir -p " + ShellQuoted(folder)).status, 0);
    WriteWholeFile(folder + "/Base.VHDX", parentFile_);
    WriteWholeFile(folder + "/child.vhdx",
                   childOf(parentFile_, raw_, {".\\base.vhdx", "C:\\Hyper-V\\base.vhdx"}));
    LocalImageSource file;
    ASSERT_EQ(file.open(folder + "/child.vhdx").Text(), "ok");
    WrappedDisk wrapped;
    ASSERT_EQ(wrapped.open(file, folder + "/child.vhdx", LocalParentFinder()).Text(), "ok");
    EXPECT_TRUE(wrapped.warnings().empty()) << wrapped.warnings().front();
    EXPECT_EQ(wrapped.description(), "VHDX file, over " + folder + "/Base.VHDX");
    ReadResult read;
    EXPECT_TRUE(ReadDisk(wrapped.disk(), &read) == child_) << "the disk differs";
    EXPECT_TRUE(read.ok()) << read.Text();
    // Pieces that straddle the sectors kept in the child and the parent's.
    for (const auto& [at, length] : std::vector<std::pair<uint64_t, uint64_t>>{
             {17 * kMiB + 4000, 2000}, {17 * kMiB + 4096 + 1000, 700}, {5 * kMiB - 10, 20}}) {
        std::vector<uint8_t> piece(length);
        ASSERT_TRUE(wrapped.disk().read(at, length, piece.data()).ok());
        EXPECT_TRUE(std::equal(piece.begin(), piece.end(), child_.begin() + long(at))) << at;
    }
}

// A grandchild over the child over the base: each reads the one below it.
TEST_F(DifferencingFiles, AChainOfParentsIsReadToItsBase)
{
    std::vector<uint8_t> grandchildDisk = child_;
    std::fill_n(grandchildDisk.begin() + long(30 * kMiB), 512, uint8_t(0x77));
    WriteWholeFile(rawPath_, grandchildDisk);
    std::vector<uint8_t> grandchild = ReadWholeFile(convert("-o block_size=1M"));
    const std::vector<uint8_t> child = childOf(parentFile_, raw_, {"base.vhdx"});
    MakeDifferencingVhdx(grandchild, grandchildDisk, child, child_, {{"child.vhdx"}, {}, {}});
    WriteWholeFile(scratch_.file("base.vhdx"), parentFile_);
    WriteWholeFile(scratch_.file("child.vhdx"), child);
    WriteWholeFile(scratch_.file("grandchild.vhdx"), grandchild);
    LocalImageSource file;
    ASSERT_EQ(file.open(scratch_.file("grandchild.vhdx")).Text(), "ok");
    WrappedDisk wrapped;
    ASSERT_EQ(wrapped.open(file, scratch_.file("grandchild.vhdx"), LocalParentFinder()).Text(), "ok");
    EXPECT_EQ(wrapped.parents(), (std::vector<std::string>{scratch_.file("child.vhdx"), scratch_.file("base.vhdx")}));
    ReadResult read;
    EXPECT_TRUE(ReadDisk(wrapped.disk(), &read) == grandchildDisk) << "the disk differs";
    EXPECT_TRUE(read.ok()) << read.Text();
}

// Where the parent cannot be had, its blocks are named absent, never zeros.
TEST_F(DifferencingFiles, AParentThatIsMissingOtherOrLoopedIsRefusedAndNamed)
{
    std::vector<uint8_t> other = raw_;
    other[0] ^= 1;
    WriteWholeFile(rawPath_, other);
    const std::vector<uint8_t> otherFile = ReadWholeFile(convert("-o block_size=1M"));
    struct Case {
        const char* label;
        std::vector<uint8_t> child;
        std::string parentOnDisk;   // what lies beside the child as base.vhdx; empty for nothing
        const char* why;
    };
    const std::vector<Case> cases = {
        {"no parent beside it", childOf(parentFile_, raw_, {"base.vhdx"}), "", "which is not found"},
        {"another disk of that name", childOf(parentFile_, raw_, {"base.vhdx"}),
         std::string(otherFile.begin(), otherFile.end()), "is another disk"},
        {"a raw file of that name", childOf(parentFile_, raw_, {"base.vhdx"}), std::string(raw_.begin(), raw_.end()),
         "is no virtual disk"},
        {"itself", childOf(parentFile_, raw_, {"child.vhdx"}), "", "met twice"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir folder;
        if (!c.parentOnDisk.empty())
            WriteWholeFile(folder.file("base.vhdx"), std::vector<uint8_t>(c.parentOnDisk.begin(), c.parentOnDisk.end()));
        WriteWholeFile(folder.file("child.vhdx"), c.child);
        LocalImageSource file;
        ASSERT_EQ(file.open(folder.file("child.vhdx")).Text(), "ok");
        WrappedDisk wrapped;
        ASSERT_EQ(wrapped.open(file, folder.file("child.vhdx"), LocalParentFinder()).Text(), "ok");
        ASSERT_EQ(wrapped.warnings().size(), 1u);
        EXPECT_NE(wrapped.warnings()[0].find(c.why), std::string::npos) << wrapped.warnings()[0];
        EXPECT_TRUE(wrapped.parents().empty());
        // Block 0 is the parent's: absent, and zeros rather than anything else.
        std::vector<uint8_t> block(kMiB, 0xEE);
        const ReadResult read = wrapped.disk().read(0, block.size(), block.data());
        EXPECT_EQ(read.problem, ReadProblem::Absent) << read.Text();
        EXPECT_EQ(std::count(block.begin(), block.end(), 0), long(block.size()));
        // What the child holds itself still reads.
        ASSERT_TRUE(wrapped.disk().read(5 * kMiB, block.size(), block.data()).ok());
        EXPECT_TRUE(std::equal(block.begin(), block.end(), child_.begin() + long(5 * kMiB)));
    }
}

} // namespace
