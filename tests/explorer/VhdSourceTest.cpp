// VHD files made by qemu-img from a raw image (fixed and dynamic): the disk
// read through the wrapper is the raw image byte for byte (qemu rounds the
// disk up to whole cylinders: the rest reads as zeros). A footer that fails
// its checksum, a table entry past the file's end and a differencing disk
// follow, that one without its parent and over its parent beside it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ExtImage.h"
#include "LocalImageSource.h"
#include "LocalParentFinder.h"
#include "MemorySource.h"
#include "ShellQuoted.h"
#include "TempDir.h"
#include "TestContainers.h"
#include "VhdSource.h"
#include "WrappedDisk.h"

using namespace orvane;
using namespace orvane::testing;

namespace {

constexpr uint64_t kMiB = 1024 * 1024;

uint32_t Be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

void SetBe32(uint8_t* p, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(value >> (24 - 8 * i));
}

class VhdFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!ToolAvailable("qemu-img"))
            GTEST_SKIP() << "qemu-img (qemu-utils) is needed to make VHD files";
        raw_.assign(12 * kMiB, 0);
        const std::vector<uint8_t> start = PatternData(4096, 1), middle = PatternData(3 * kMiB + 5, 2);
        std::copy(start.begin(), start.end(), raw_.begin());
        std::copy(middle.begin(), middle.end(), raw_.begin() + long(5 * kMiB - 9));
        rawPath_ = scratch_.file("disk.raw");
        WriteWholeFile(rawPath_, raw_);
    }
    std::vector<uint8_t> convert(const std::string& subformat)
    {
        const std::string vhd = scratch_.file(subformat + ".vhd");
        const ToolRun run = RunTool("qemu-img convert -f raw -O vpc -o subformat=" + subformat + " " + ShellQuoted(rawPath_)
                                    + " " + ShellQuoted(vhd));
        EXPECT_EQ(run.status, 0) << run.output;
        return ReadWholeFile(vhd);
    }
    void expectRawDisk(const ByteSource& disk)
    {
        ASSERT_GE(disk.size(), raw_.size());
        std::vector<uint8_t> got(disk.size(), 0xEE);
        const ReadResult read = disk.read(0, got.size(), got.data());
        EXPECT_TRUE(read.ok()) << read.Text();
        EXPECT_TRUE(std::equal(raw_.begin(), raw_.end(), got.begin())) << "the disk differs";
        EXPECT_EQ(std::count(got.begin() + long(raw_.size()), got.end(), 0), long(got.size() - raw_.size()));
    }

    TempDir scratch_;
    std::vector<uint8_t> raw_;
    std::string rawPath_;
};

TEST_F(VhdFiles, FixedAndDynamicDisksReadAsTheRawImage)
{
    for (const std::string subformat : {"fixed", "dynamic"}) {
        SCOPED_TRACE(subformat);
        MemorySource file(convert(subformat));
        WrappedDisk wrapped;
        ASSERT_EQ(wrapped.open(file).Text(), "ok");
        EXPECT_EQ(wrapped.wrapper(), subformat == "fixed" ? "VHD (fixed)" : "VHD (dynamic)");
        EXPECT_TRUE(wrapped.warnings().empty());
        expectRawDisk(wrapped.disk());
    }
}

TEST_F(VhdFiles, ADynamicDiskWhoseLastFooterFailsReadsThroughTheCopyAtItsStart)
{
    std::vector<uint8_t> bytes = convert("dynamic");
    bytes[bytes.size() - 512 + 20] ^= 1;
    MemorySource file(bytes);
    ReadOutcome<std::unique_ptr<VhdSource>> opened = VhdSource::Open(file);
    ASSERT_TRUE(opened) << opened.problem().what;
    expectRawDisk(*opened.value());
}

TEST_F(VhdFiles, TableEntriesPastTheFileAndADifferencingDiskAreNamed)
{
    std::vector<uint8_t> bytes = convert("dynamic");
    // The dynamic header follows the footer copy; its table lists block 2 (bytes 4-6 MiB of the disk).
    const uint64_t table = uint64_t(Be32(bytes.data() + 512 + 16)) << 32 | Be32(bytes.data() + 512 + 20);
    ASSERT_NE(Be32(bytes.data() + table + 2 * 4), 0xFFFFFFFFu);
    SetBe32(bytes.data() + table + 2 * 4, 0x7FFFFFFF);
    {
        MemorySource file(bytes);
        ReadOutcome<std::unique_ptr<VhdSource>> opened = VhdSource::Open(file);
        ASSERT_TRUE(opened);
        std::vector<uint8_t> block(2 * kMiB);
        const ReadResult read = opened.value()->read(4 * kMiB, block.size(), block.data());
        EXPECT_EQ(read.problem, ReadProblem::Corrupt);
        EXPECT_NE(read.what.find("VHD block 2 lies past the file's end"), std::string::npos) << read.what;
    }
    // Marked differencing (type 4, both footers sealed again): the blocks it does not list are the parent's.
    SetBe32(bytes.data() + table + 2 * 4, 0xFFFFFFFF);
    for (uint64_t footer : {uint64_t(0), uint64_t(bytes.size() - 512)}) {
        SetBe32(bytes.data() + footer + 60, 4);
        SetBe32(bytes.data() + footer + 64, VhdSource::FooterChecksum(bytes.data() + footer));
    }
    MemorySource file(bytes);
    WrappedDisk wrapped;
    ASSERT_EQ(wrapped.open(file).Text(), "ok");
    EXPECT_EQ(wrapped.wrapper(), "VHD (differencing)");
    ASSERT_EQ(wrapped.warnings().size(), 1u);
    std::vector<uint8_t> got(wrapped.disk().size());
    const ReadResult read = wrapped.disk().read(0, got.size(), got.data());
    EXPECT_EQ(read.problem, ReadProblem::Absent);
    EXPECT_NE(read.what.find("held by the parent disk"), std::string::npos) << read.what;
    EXPECT_TRUE(std::equal(got.begin(), got.begin() + 4096, raw_.begin())) << "what it holds still reads";
}

// qemu-img writes no differencing VHD: a dynamic file of the child's disk
// becomes one. Its footers say type 4, its dynamic header names the parent
// (unique id, UTF-16BE name), blocks equal to the parent's leave the table,
// and block 2 keeps only the sectors that differ (the rest of its data
// overwritten, so that reading them from the child shows).
TEST_F(VhdFiles, ADifferencingDiskReadsOverItsParentBesideIt)
{
    const std::vector<uint8_t> parent = convert("dynamic");
    std::vector<uint8_t> childDisk = raw_;
    std::fill_n(childDisk.begin() + long(4 * kMiB + 1024), 1024, uint8_t(0x61));
    const std::vector<uint8_t> added = PatternData(kMiB, 5);
    std::copy(added.begin(), added.end(), childDisk.begin() + long(8 * kMiB));
    WriteWholeFile(rawPath_, childDisk);
    std::vector<uint8_t> child = convert("dynamic");
    uint8_t* header = child.data() + 512;
    const uint64_t table = uint64_t(Be32(header + 16)) << 32 | Be32(header + 20);
    const uint32_t blockSize = Be32(header + 32);
    ASSERT_EQ(blockSize, 2 * kMiB);
    for (uint64_t block = 0; block * blockSize < raw_.size(); ++block) {
        const long from = long(block * blockSize), to = long(std::min<uint64_t>((block + 1) * blockSize, raw_.size()));
        uint8_t* entry = child.data() + table + block * 4;
        if (std::equal(childDisk.begin() + from, childDisk.begin() + to, raw_.begin() + from)) {
            SetBe32(entry, 0xFFFFFFFF);
        } else if (block == 2) {
            ASSERT_NE(Be32(entry), 0xFFFFFFFFu);
            const uint64_t bitmap = uint64_t(Be32(entry)) * 512, data = bitmap + 512;
            for (uint64_t s = 0; s < blockSize / 512; ++s)
                if (std::equal(childDisk.begin() + from + long(s * 512), childDisk.begin() + from + long((s + 1) * 512),
                               raw_.begin() + from + long(s * 512))) {
                    child[bitmap + s / 8] &= uint8_t(~(0x80 >> (s % 8)));
                    std::fill_n(child.begin() + long(data + s * 512), 512, uint8_t(0xEE));
                }
        }
    }
    std::copy_n(parent.end() - 512 + 68, 16, header + 40);   // the parent's unique id
    const std::string name = "Base.vhd";
    for (size_t i = 0; i < name.size(); ++i) {
        header[64 + 2 * i] = 0;
        header[64 + 2 * i + 1] = uint8_t(name[i]);
    }
    uint32_t sum = 0;
    for (size_t i = 0; i < 1024; ++i)
        sum += i >= 36 && i < 40 ? 0 : header[i];
    SetBe32(header + 36, ~sum);
    for (uint64_t footer : {uint64_t(0), uint64_t(child.size() - 512)}) {
        SetBe32(child.data() + footer + 60, 4);
        SetBe32(child.data() + footer + 64, VhdSource::FooterChecksum(child.data() + footer));
    }
    WriteWholeFile(scratch_.file("base.VHD"), parent);
    WriteWholeFile(scratch_.file("child.vhd"), child);
    LocalImageSource file;
    ASSERT_EQ(file.open(scratch_.file("child.vhd")).Text(), "ok");
    WrappedDisk wrapped;
    ASSERT_EQ(wrapped.open(file, scratch_.file("child.vhd"), LocalParentFinder()).Text(), "ok");
    EXPECT_EQ(wrapped.description(), "VHD (differencing) file, over " + scratch_.file("base.VHD"));
    EXPECT_TRUE(wrapped.warnings().empty()) << wrapped.warnings().front();
    std::vector<uint8_t> got(wrapped.disk().size(), 0xEE);
    const ReadResult read = wrapped.disk().read(0, got.size(), got.data());
    EXPECT_TRUE(read.ok()) << read.Text();
    EXPECT_TRUE(std::equal(childDisk.begin(), childDisk.end(), got.begin())) << "the disk differs";
}

} // namespace
