// VHDX files made by qemu-img from raw images: the disk read through the
// wrapper is byte for byte the raw image, stretches never written included,
// for dynamic and fixed files and several block sizes. Then copies damaged in
// memory (a header, a region table, a table entry) and a differencing disk
// whose parent is not at hand.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ExtImage.h"
#include "LocalImageSource.h"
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

} // namespace
