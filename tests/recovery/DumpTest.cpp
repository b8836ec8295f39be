/*
 * Tests the blockstore dump and the object dump against small containers built and opened in a
 * scratch directory. The Dumps fixture stores 2 MiB + 300000 bytes of pattern data as a.bin, in
 * three blockstore records of 1 MiB slots. block() gives the bytes expected in each slot. A
 * blockstore dump places record i at i MiB and writes zeros for a block it cannot read. An object
 * dump needs a StoredFileReader attached to the storage and the file's table loaded before Run. It
 * writes either whole blocks or the exact range, with zeros where blocks are absent, damaged or
 * stopped short.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "BlockstoreDump.h"
#include "ObjectDump.h"
#include "TaskRecorder.h"
#include "TestContainers.h"

using namespace orvane;
using orvane::testing::ContainerBuilder;
using orvane::testing::PatternData;
using orvane::testing::ReadWholeFile;
using orvane::testing::ScratchContainer;

namespace {

// 2^20 bytes: the size of the slot each block fills in a dump.
constexpr uint32_t kMiB = 1048576;

class Dumps : public ::testing::Test {
protected:
    // The tests index blocks 0 to 2, so SetUp requires that the container opens and holds exactly
    // three blockstore records.
    void SetUp() override
    {
        orvane::testing::BuilderOptions options;
        options.fullTableEntryCounts = true;
        ContainerBuilder builder(options);
        // That is 2397152 bytes, so block 2 holds only 300000 bytes of data.
        data_ = PatternData(2 * kMiB + 300000, 6);
        builder.addFile("a.bin", 3, data_);
        built_ = scratch_.write(builder);
        ASSERT_EQ(scratch_.open().result.outcome, OpeningOutcome::Opened);
        ASSERT_EQ(built_.blockstoreCount, 3u);
    }

    // The expected slot for block i: data bytes from i·kMiB up to the end of the block or of the
    // data, padded with zeros to kMiB. For example, block(2) is 300000 data bytes followed by
    // 748576 zeros.
    std::vector<uint8_t> block(size_t i) const
    {
        std::vector<uint8_t> b(data_.begin() + long(i * kMiB), data_.begin() + long(std::min<size_t>((i + 1) * kMiB, data_.size())));
        b.resize(kMiB, 0);
        return b;
    }

    ScratchContainer scratch_;
    orvane::testing::BuiltContainer built_;
    std::vector<uint8_t> data_;
};

} // namespace

TEST_F(Dumps, BlockstoreDumpPutsBlockIAtIMiBAndReplacesAnOlderFile)
{
    const std::string out = scratch_.dir.file("dump.raw");
    // A 10 MiB file of 0xAB is already there, so a 3 MiB result shows that the dump replaced it
    // rather than writing over it.
    orvane::testing::WriteWholeFile(out, std::vector<uint8_t>(10 * kMiB, 0xAB));
    ContainerBuilder::fill(scratch_.containerPath(), built_.blockOffsets[2], 4, 0);   // block 2 loses its header
    std::vector<std::string> lines;
    TaskContext task;
    // Collects each line the dump reports, so the exact list can be compared below.
    task.line = [&](const std::string& l) { lines.push_back(l); };
    BlockstoreDump dump(scratch_.storage);
    // The block without a header is written as zeros, and the dump says so.
    ASSERT_EQ(dump.Run(out, BlockstoreDump::DefaultSequence, task), BlockstoreDump::Damaged);
    ASSERT_EQ(dump.outcome().problems.size(), 1u);
    // rfind(prefix, 0) == 0 checks that the text starts with the prefix.
    EXPECT_EQ(dump.outcome().problems[0].rfind("damaged: blockstore record 2 ", 0), 0u) << dump.outcome().problems[0];
    const auto bytes = ReadWholeFile(out);
    ASSERT_EQ(bytes.size(), 3u * kMiB) << "nothing of the older file remains";
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + kMiB, block(0).begin()));
    EXPECT_TRUE(std::equal(bytes.begin() + kMiB, bytes.begin() + 2 * kMiB, block(1).begin()));
    // The whole third slot must be zeros, including the 300000 bytes block 2 held.
    EXPECT_EQ(std::count(bytes.begin() + 2 * kMiB, bytes.end(), 0), long(kMiB)) << "a block without header is a slot of zeros";
    EXPECT_EQ(lines, (std::vector<std::string>{"Loading BlockStore ...",
                                               "BlockStore Dump completed, but 1 blocks could not be read and are "
                                               "zeros in the dump."}));
}

TEST_F(Dumps, RebuiltSequenceMeasuresBlocksByTheNextOffset)
{
    // A rebuilt list whose records carry no sizes: only the distances between offsets tell them.
    BlockRecordList storage;
    // Loads the records of cache 0 so they can be rewritten with their sizes removed.
    scratch_.storage.LoadBlockstoreCache(0, &storage);
    std::vector<uint8_t> rebuilt;
    for (uint64_t i = 0; i < storage.Count(); ++i) {
        BlockRecord r = storage.at(i);
        // The last record keeps its sizes, since no offset follows it to measure its length
        // against.
        if (i + 1 < storage.Count()) {
            r.setCompressedSize(0);
            r.setAllocatedSize(0);
        }
        rebuilt.insert(rebuilt.end(), r.data(), r.data() + BlockRecord::kSize);
    }
    // The records are written as raw bytes, BlockRecord::kSize each, to the path that the
    // RebuiltSequence run is expected to read.
    orvane::testing::WriteWholeFile(scratch_.storage.GetBlockstoreCachePath(1), rebuilt);
    const std::string out = scratch_.dir.file("rebuilt.raw");
    BlockstoreDump dump(scratch_.storage);
    ASSERT_EQ(dump.Run(out, BlockstoreDump::RebuiltSequence, TaskContext::Silent()), BlockstoreDump::Written);
    const auto bytes = ReadWholeFile(out);
    ASSERT_EQ(bytes.size(), 3u * kMiB);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_TRUE(std::equal(bytes.begin() + long(i * kMiB), bytes.begin() + long((i + 1) * kMiB), block(i).begin()))
            << "block " << i;

    // Sequence 5 has nothing to dump, and the run must not even create the output file.
    EXPECT_EQ(dump.Run(scratch_.dir.file("none.raw"), 5, TaskContext::Silent()), BlockstoreDump::NothingToDump);
    EXPECT_FALSE(std::filesystem::exists(scratch_.dir.file("none.raw")));
}

TEST_F(Dumps, ObjectDumpWritesWholeBlocksOrTheExactRange)
{
    StoredFileReader reader;
    ASSERT_EQ(reader.attach(&scratch_.storage).Text(), "ok");
    const auto& file = built_.files.at("a.bin");
    ASSERT_EQ(reader.loadItem(file.tableRef.page, file.tableRef.bank, false, TaskContext::Silent()), AllocationOutcome::RecordsAvailable);

    struct Case {
        uint64_t start, end;
        ObjectDump::Pieces pieces;
        uint64_t size;
    };
    // For whole blocks, 0..2621440 ends inside block 2, so three full slots are written (3145728
    // bytes). For an exact range, 1000..1048583 crosses a block edge and gives 1047583 bytes. An
    // empty range writes an empty file and leaves the position at 5000.
    const Case cases[] = {
        {0, 2621440, ObjectDump::WholeBlocks, 3145728},
        {0, data_.size(), ObjectDump::ExactRange, data_.size()},
        {1000, 1048576 + 7, ObjectDump::ExactRange, 1048576 + 7 - 1000},
        {5000, 5000, ObjectDump::WholeBlocks, 0},
    };
    for (const Case& c : cases) {
        const std::string out = scratch_.dir.file("object.bin");
        ObjectDump dump(reader, scratch_.storage);
        ASSERT_EQ(dump.Run(out, c.start, c.end, c.pieces, TaskContext::Silent()), ObjectDump::Written);
        const auto bytes = ReadWholeFile(out);
        ASSERT_EQ(bytes.size(), c.size) << c.start << ".." << c.end;
        // Only the bytes that lie within the data are compared, because whole-block output runs
        // past the end of the file with zeros.
        const size_t compared = std::min<size_t>(bytes.size(), data_.size() - c.start);
        EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + long(compared), data_.begin() + long(c.start)));
        // position() is where the run ended: start plus the bytes written.
        EXPECT_EQ(dump.position(), c.start + c.size);
    }

    ObjectDump onto(reader, scratch_.storage);
    const auto before = ReadWholeFile(scratch_.containerPath());
    // Writing the dump onto the container itself must end in CannotWrite and leave the container
    // byte for byte as it was.
    EXPECT_EQ(onto.Run(scratch_.containerPath(), 0, 100, ObjectDump::ExactRange, TaskContext::Silent()), ObjectDump::CannotWrite);
    EXPECT_TRUE(ReadWholeFile(scratch_.containerPath()) == before) << "the backup is never written";
}

TEST(ObjectDump, BlocksAnIncrementLeavesOutAreZerosCountedAbsent)
{
    // Five blocks, of which the increment holds 1 and 3.
    std::map<uint64_t, std::vector<uint8_t>> blocks{{1, PatternData(kMiB, 21)}, {3, PatternData(kMiB, 23)}};
    ContainerBuilder builder;
    builder.addIncrementDisk("inc.vhdx", 5 * kMiB, blocks);
    ScratchContainer scratch;
    const auto built = scratch.write(builder);
    ASSERT_EQ(scratch.open().result.outcome, OpeningOutcome::Opened);
    StoredFileReader reader;
    ASSERT_EQ(reader.attach(&scratch.storage).Text(), "ok");
    const PageRef table = built.files.at("inc.vhdx").tableRef;
    ASSERT_EQ(reader.loadItem(table.page, table.bank, false, TaskContext::Silent()), AllocationOutcome::RecordsAvailable);
    // The expected disk image: zeros everywhere except blocks 1 and 3.
    std::vector<uint8_t> disk(5 * kMiB, 0);
    for (const auto& [number, data] : blocks)
        std::copy(data.begin(), data.end(), disk.begin() + long(number * kMiB));

    struct Case {
        uint64_t start, end;
        ObjectDump::Pieces pieces;
        uint64_t absent;
    };
    // Ranges over the whole disk meet the absent blocks 0, 2 and 4. The range kMiB−10 .. 3 MiB+10
    // touches blocks 0 to 3 and meets only 0 and 2 as absent.
    const Case cases[] = {
        {0, 5 * kMiB, ObjectDump::ExactRange, 3},
        {0, 5 * kMiB, ObjectDump::WholeBlocks, 3},
        {kMiB - 10, 3 * kMiB + 10, ObjectDump::ExactRange, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.start) + ".." + std::to_string(c.end));
        const std::string out = scratch.dir.file("inc.bin");
        ObjectDump dump(reader, scratch.storage);
        ASSERT_EQ(dump.Run(out, c.start, c.end, c.pieces, TaskContext::Silent()), ObjectDump::Written);
        EXPECT_EQ(dump.outcome().absent, c.absent);
        EXPECT_EQ(dump.outcome().failed, 0u);
        ASSERT_FALSE(dump.outcome().problems.empty());
        EXPECT_NE(dump.outcome().problems[0].find("absent: block "), std::string::npos) << dump.outcome().problems[0];
        const auto bytes = ReadWholeFile(out);
        // The output must be exactly the range. The whole-block case gives the same size because 0
        // and 5 MiB lie on block edges.
        ASSERT_EQ(bytes.size(), c.end - c.start);
        EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), disk.begin() + long(c.start)));
    }
}

TEST_F(Dumps, DumpsStopBetweenBlocksWhenAskedAndSaySo)
{
    // Stops once the progress has reached a third: after the first of three blocks.
    orvane::testing::TaskRecorder objectTask(30);
    StoredFileReader reader;
    ASSERT_EQ(reader.attach(&scratch_.storage).Text(), "ok");
    const auto& file = built_.files.at("a.bin");
    ASSERT_EQ(reader.loadItem(file.tableRef.page, file.tableRef.bank, false, TaskContext::Silent()), AllocationOutcome::RecordsAvailable);
    ObjectDump object(reader, scratch_.storage);
    const std::string objectOut = scratch_.dir.file("object.bin");
    // The object dump stops after the first whole block, so its position and file size are both 1
    // MiB.
    EXPECT_EQ(object.Run(objectOut, 0, data_.size(), ObjectDump::WholeBlocks, objectTask.context), ObjectDump::Stopped);
    EXPECT_EQ(object.position(), kMiB);
    EXPECT_EQ(object.outcome().Text(), "stopped");
    EXPECT_EQ(ReadWholeFile(objectOut).size(), kMiB);
    EXPECT_TRUE(objectTask.ProgressIsMonotone());
    EXPECT_LT(objectTask.LastProgress(), 100);

    // A separate recorder, with the same stop at a third, for the blockstore dump.
    orvane::testing::TaskRecorder blockstoreTask(30);
    BlockstoreDump blockstore(scratch_.storage);
    const std::string blockstoreOut = scratch_.dir.file("blockstore.raw");
    EXPECT_EQ(blockstore.Run(blockstoreOut, BlockstoreDump::DefaultSequence, blockstoreTask.context), BlockstoreDump::Stopped);
    EXPECT_EQ(ReadWholeFile(blockstoreOut).size(), kMiB);
    // A stopped blockstore dump reports how many blocks it wrote instead of its completion line.
    EXPECT_EQ(blockstoreTask.lines,
              (std::vector<std::string>{"Loading BlockStore ...", "BlockStore Dump stopped after 1 of 3 blocks."}))
        << "no completion line";
    EXPECT_LT(blockstoreTask.LastProgress(), 100);
}
