/*
 * Tests StoredFileReader, which reads a stored file's bytes out of a built container through the
 * block list loaded from the file's table, or out of a local raw image. The fixture builds a
 * container holding one image of 3 MiB plus 5000 bytes, opens it, attaches a reader to the opened
 * storage and loads the item's table, in that order. Each read returns a ReadResult whose problem
 * and text describe that read alone, and the reader fills the buffer with zeros where data is
 * absent, damaged or past the end. Standalone tests cover refused block sizes, local images and
 * files whose tables hold sparse runs.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>

#include "StoredFileReader.h"
#include "TestContainers.h"

using namespace orvane;
using orvane::testing::ContainerBuilder;
using orvane::testing::PatternData;
using orvane::testing::ScratchContainer;

namespace {

// One mebibyte, 1024 × 1024; the fixture's file is measured in it, and its reader reports 4 blocks
// for 3 MiB + 5000 bytes, so each block here spans kMiB.
constexpr uint32_t kMiB = 1048576;

// Each test gets a freshly built and opened container, with the reader already holding the block
// list of "disk.img".
class StoredFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        orvane::testing::BuilderOptions options;
        options.fullTableEntryCounts = true;
        ContainerBuilder builder(options);
        // 3 MiB + 5000 bytes fills three blocks and puts 5000 bytes into a fourth, so the last
        // block is mostly padding.
        data_ = PatternData(3 * kMiB + 5000, 4);
        const std::string image = scratch_.dir.file("disk.img");
        orvane::testing::WriteWholeFile(image, data_);
        builder.addImageFile("disk.img", image);
        built_ = scratch_.write(builder);
        // A fatal assertion in SetUp stops the test before its body runs, so the tests never see a
        // half-prepared reader.
        ASSERT_EQ(scratch_.open().result.outcome, OpeningOutcome::Opened);
        file_ = built_.files.at("disk.img");
        // The reader must be attached to the opened storage before its item can be loaded.
        ASSERT_EQ(reader_.attach(&scratch_.storage).Text(), "ok");
        // Loads the file's table from its page and bank; RecordsAvailable is expected because
        // every block of this file holds data.
        ASSERT_EQ(reader_.loadItem(file_.tableRef.page, file_.tableRef.bank, false, TaskContext::Silent()), AllocationOutcome::RecordsAvailable);
    }

    // Every read goes through this helper, so each call checks that the full length is delivered
    // even when the result reports a problem.
    std::vector<uint8_t> read(uint64_t offset, uint32_t length)
    {
        // 0xEE is not in the expected output anywhere these tests compare, so a byte the reader
        // leaves unwritten shows up as a mismatch instead of passing as zero.
        std::vector<uint8_t> out(length, 0xEE);
        // Kept in last_ so a test can check the problem and text of the read it just made.
        last_ = reader_.read(offset, length, out.data());
        EXPECT_EQ(last_.bytes, length);
        return out;
    }

    ScratchContainer scratch_;
    orvane::testing::BuiltContainer built_;
    orvane::testing::BuiltFile file_;
    std::vector<uint8_t> data_;
    StoredFileReader reader_;
    // Overwritten by every read, so it never carries a problem over from an earlier call.
    ReadResult last_;                  // how the last read went
};

} // namespace

TEST_F(StoredFile, ReadsTheStoredBytesAtAnyOffsetAcrossBlockEnds)
{
    EXPECT_EQ(reader_.blockCount(), 4u);
    struct Case {
        uint64_t offset;
        uint32_t length;
    };
    // Worked cases: {kMiB - 100, 300} takes 100 bytes from block 0 and 200 from block 1; {2 MiB -
    // 4096, 8192} splits evenly across the second block end; {12345, kMiB + 777} ends at byte
    // 1061698, inside block 1; {3 MiB, 5000} is exactly the data of the last block.
    const Case cases[] = {
        {0, 512}, {3 * kMiB + 1024, 512}, {kMiB - 100, 300}, {2 * kMiB - 4096, 8192}, {12345, kMiB + 777}, {3 * kMiB, 5000},
    };
    for (const Case& c : cases) {
        const auto got = read(c.offset, c.length);
        EXPECT_TRUE(std::equal(got.begin(), got.end(), data_.begin() + long(c.offset))) << c.offset;
        EXPECT_EQ(last_.Text(), "ok");
    }
    // Past the data in the last block: the zeros the block was padded with.
    const auto tail = read(3 * kMiB + 5000, 100);
    // The 100 bytes from 3 MiB + 5000 lie inside block 3 but after the file's data, and still
    // count as a clean read.
    EXPECT_EQ(std::count(tail.begin(), tail.end(), 0), 100);
}

TEST_F(StoredFile, PastTheLastBlockReadsZerosAndSaysSo)
{
    // 4 MiB + 512 lies wholly after the fourth block, so all 512 bytes are zeros.
    const auto got = read(4 * kMiB + 512, 512);
    EXPECT_EQ(std::count(got.begin(), got.end(), 0), 512);
    EXPECT_FALSE(last_.ok());
    // Running past the blocks is reported, but not as damage.
    EXPECT_NE(last_.problem, ReadProblem::Corrupt);
    // A good read right after the failed one must report "ok" again: the result belongs to each
    // read, not to the reader.
    read(0, 512);
    EXPECT_EQ(last_.Text(), "ok");
    // Starts 256 bytes before the end of block 3 and runs 256 bytes past it; only the second half
    // is checked, as zeros, and the read as a whole is not ok.
    const auto straddling = read(4 * kMiB - 256, 512);
    EXPECT_TRUE(std::equal(straddling.begin() + 256, straddling.end(), std::vector<uint8_t>(256, 0).begin()));
    EXPECT_FALSE(last_.ok());
    EXPECT_NE(last_.problem, ReadProblem::Corrupt);
}

TEST_F(StoredFile, BlockCheckReportsDamagedBlocksAndZeroesThem)
{
    // The container offset where the file's block 1 is stored, found through the store index the
    // builder gave that block.
    const uint64_t block1 = built_.blockOffsets.at(file_.blockstoreIndices.at(1));
    // Overwrites 400 bytes, starting 200 bytes into the stored block 1, after the container was
    // written and opened.
    ContainerBuilder::fillRandom(scratch_.containerPath(), block1 + 200, 400, 9);
    std::vector<StoredFileReader::BlockProblem> problems;
    // Full checking must be on for the damage to be found when the block is read.
    reader_.setBlockCheck(BlockCheck::Full);
    reader_.setProblemListener([&](const StoredFileReader::BlockProblem& p) { problems.push_back(p); });
    const auto good = read(0, 4096);
    EXPECT_TRUE(std::equal(good.begin(), good.end(), data_.begin()));
    // kMiB is the first byte of block 1, so this read meets the damage and gets 4096 zeros.
    const auto bad = read(kMiB, 4096);
    EXPECT_EQ(last_.problem, ReadProblem::Corrupt);
    EXPECT_EQ(std::count(bad.begin(), bad.end(), 0), 4096);
    // A second read from block 1 (kMiB + 8192) must not add a second report: the listener gets
    // exactly one entry, naming block 1 with a reason.
    read(kMiB + 8192, 512);   // the same block again: reported once
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].block, 1u);
    EXPECT_FALSE(problems[0].reason.empty());
}

// attach refuses a storage whose block size is 0, 2 MiB or 1000 with an Unsupported problem, and a
// refused reader fails every read.
TEST(StoredFileReader, RefusesBlockSizesItsCacheCannotHold)
{
    ScratchContainer scratch;
    ContainerBuilder builder;
    scratch.write(builder);
    scratch.open();
    for (uint32_t size : {0u, 2 * kMiB, 1000u}) {
        // The block size is set on the storage before each fresh reader attaches, so each size is
        // judged on its own.
        scratch.storage.SetBlockSize(size);
        StoredFileReader reader;
        const ReadResult attached = reader.attach(&scratch.storage);
        EXPECT_EQ(attached.problem, ReadProblem::Unsupported) << size;
        EXPECT_NE(attached.what.find("not supported"), std::string::npos);
        uint8_t byte = 7;
        EXPECT_FALSE(reader.read(0, 1, &byte).ok()) << "nothing is read through a refused block size";
    }
}

// A raw image of 10000 bytes opened as a local file: reads inside it succeed, reads that reach its
// end deliver what lies inside and zeros after.
TEST(StoredFileReader, LocalImageReadsUpToItsEnd)
{
    orvane::testing::TempDir dir;
    const auto data = PatternData(10000, 1);
    orvane::testing::WriteWholeFile(dir.file("disk.raw"), data);
    StoredFileReader reader;
    ASSERT_EQ(reader.openImage(dir.file("disk.raw")).Text(), "ok");
    std::vector<uint8_t> out(512, 0xEE);
    EXPECT_EQ(reader.read(512, 512, out.data()).Text(), "ok");
    EXPECT_TRUE(std::equal(out.begin(), out.end(), data.begin() + 512));
    // 9800 ends 312 bytes past the end, 10000 starts exactly at the end, and 10001 starts one byte
    // beyond it; all three are Unreadable with "past the end".
    for (uint64_t offset : {9800u, 10000u, 10001u}) {
        const ReadResult past = reader.read(offset, 512, out.data());
        EXPECT_EQ(past.problem, ReadProblem::Unreadable) << offset;
        EXPECT_NE(past.what.find("past the end"), std::string::npos) << past.what;
        // The part of the request that lies in the image: 10000 − 9800 = 200 bytes for the first
        // case, none for the other two.
        const uint64_t inside = offset < 10000 ? 10000 - offset : 0;
        EXPECT_TRUE(std::equal(out.begin(), out.begin() + long(inside), data.begin() + long(offset)));
        EXPECT_TRUE(std::all_of(out.begin() + long(inside), out.end(), [](uint8_t b) { return b == 0; }))
            << "past the end: zeros, not stale bytes";
    }
    // A good read after the failed ones reports "ok" once more.
    EXPECT_EQ(reader.read(0, 512, out.data()).Text(), "ok") << "each read says how it went";
    // Opening a path that does not exist fails.
    EXPECT_FALSE(reader.openImage(dir.file("missing.raw")).ok());
}

// Files whose tables hold sparse runs (1088 blocks of zeros stored as nothing):
// their lists hold only the tables with data and the file's last block, and
// they read back byte-exact, the runs as zeros that are no problem. Blocks of
// 4 KiB keep a table at 4.25 MiB.
TEST(StoredFileReader, FilesWithSparseTablesReadBackByteExactFromShortLists)
{
    // The block size for these files; 1088 of these blocks make one table of 4.25 MiB.
    constexpr uint32_t kBlock = 4096;
    constexpr uint64_t kTable = 1088;
    struct Case {
        const char* name;
        std::vector<bool> sparse;          // per table
        uint64_t lastTableBlocks;          // blocks of the last table (1 to 1088)
        uint32_t tail;                     // bytes of the last block, 0 for a whole one
        // The expected count: every block of each table with data, and, when the last table is
        // sparse, only the file's last block.
        uint64_t records;                  // what the list holds
    };
    // For example, {false, true, false} lists the first table's 1088 blocks and the last table's
    // 3, skipping the sparse middle one; with only sparse tables the list holds just the last
    // block.
    const Case cases[] = {
        {"a sparse table between two with data", {false, true, false}, 3, 0, kTable + 3},
        {"starting with a sparse table", {true, false}, 5, 100, 5},
        {"ending in a sparse table", {false, true}, 2, 0, kTable + 1},
        {"ending in a short sparse table", {false, false, true}, 7, 1000, 2 * kTable + 1},
        {"only sparse tables", {true, true, true}, 9, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // First case: (3 − 1) × 1088 + 3 = 2179 blocks.
        const uint64_t blocks = (c.sparse.size() - 1) * kTable + c.lastTableBlocks;
        // Second case: 1088 + 5 = 1093 blocks, so (1092 × 4096) + 100 = 4472932 bytes, the last
        // block holding only 100.
        const uint64_t size = (blocks - 1) * kBlock + (c.tail ? c.tail : kBlock);
        std::vector<uint8_t> expected(size, 0);
        std::map<uint64_t, std::vector<uint8_t>> given;
        for (size_t t = 0; t < c.sparse.size(); ++t) {
            if (c.sparse[t])
                continue;
            // Data in a few blocks of the table; the others are zero blocks it lists.
            for (uint64_t b = t * kTable; b < std::min(blocks, (t + 1) * kTable); b += 97) {
                const uint64_t at = b * kBlock;
                // The min cuts the data to the bytes left in the file, so a partial last block
                // gets only its tail length.
                auto data = PatternData(size_t(std::min<uint64_t>(kBlock, size - at)), uint32_t(b + 1));
                std::copy(data.begin(), data.end(), expected.begin() + long(at));
                given[b] = std::move(data);
            }
        }
        orvane::testing::BuilderOptions options;
        options.blockSize = kBlock;
        ContainerBuilder builder(options);
        builder.addSparseFile("thin.img", 5, size, given);
        ScratchContainer scratch;
        const auto built = scratch.write(builder);
        ASSERT_EQ(scratch.open().result.outcome, OpeningOutcome::Opened);
        scratch.storage.SetBlockSize(kBlock);   // the header says 1 MiB; these blocks are 4 KiB

        StoredFileReader reader;
        ASSERT_EQ(reader.attach(&scratch.storage).Text(), "ok");
        // Gives the reader the item's byte size, so it ends the file at size rather than at the
        // end of its last block.
        reader.setFileSize(size);
        reader.setBlockCheck(BlockCheck::Full);
        const PageRef table = built.files.at("thin.img").tableRef;
        ASSERT_EQ(reader.loadItem(table.page, table.bank, false, TaskContext::Silent()), AllocationOutcome::RecordsAvailable);
        EXPECT_EQ(reader.blockList().Count(), c.records);
        EXPECT_EQ(reader.blockCount(), blocks);
        EXPECT_EQ(reader.size(), size);

        std::vector<uint8_t> got(size, 0xEE);
        // The whole file in one read must match byte for byte, sparse runs included as zeros
        // without a problem.
        EXPECT_EQ(reader.read(0, size, got.data()).Text(), "ok");
        EXPECT_TRUE(got == expected);
        // Reads that start in a sparse run and end in data, or the other way.
        for (size_t t = 1; t < c.sparse.size(); ++t) {
            // Starts 5000 bytes before table t begins and reads 10000, so half lies in table t − 1
            // and half in table t; for t = 1 this is byte 4456448 − 5000 = 4451448.
            const uint64_t at = t * kTable * kBlock - 5000;
            // Goes straight to the reader's byte source rather than through the reader.
            const ReadResult r = reader.source().read(at, 10000, got.data());
            EXPECT_TRUE(r.ok()) << r.what;
            EXPECT_TRUE(std::equal(got.begin(), got.begin() + 10000, expected.begin() + long(at))) << "table " << t;
        }
        // Past the file's last block: nothing, said so.
        std::vector<uint8_t> past(kBlock);
        // Block numbers run from 0 to blocks − 1, so asking for block number blocks is one past
        // the end and is Absent.
        EXPECT_EQ(reader.storedSource().ReadBlock(blocks, past.data()).problem, ReadProblem::Absent);
    }
}
