// A stored file saved as it stood at a restore point (PointFileSave, which
// extract --point and the window share): what it measures before writing,
// the bytes it writes, the outcome and the lines that name the blocks no
// file of the chain holds; and the explorer's reader over the same point.

#include <gtest/gtest.h>

#include "BackupChain.h"
#include "BackupSet.h"
#include "PointFileSave.h"
#include "StoredFileReader.h"
#include "TestContainers.h"

using namespace orvane;
using namespace orvane::testing;

namespace {

// Block size for both data blocks and headers. With kBlocks it makes disk.img 30 * 65536 - 100 =
// 1965980 bytes, so block 29 is 100 bytes short.
constexpr uint32_t kBlock = 0x10000;
constexpr uint64_t kBlocks = 30;

// Fixture that writes a two-point chain of disk.img into dir_: point 1 is a full, point 2 an
// increment. work_ takes the set's work files and each saved output; set_ holds the set that
// open() loads.
class PointSave : public ::testing::Test {
protected:
    void SetUp() override
    {
        options_.blockSize = kBlock;
        options_.headerBlockSize = kBlock;
        // The increment changes every odd block up to 25: alone, it leaves runs of one block out.
        before_ = PatternData(kBlocks * kBlock - 100, 1);
        after_ = before_;
        for (uint64_t b = 1; b <= 25; b += 2)
            after_[b * kBlock + 7] ^= 0x5a;
        ChainPoint full = {1, true, "Job2024-09-14T220000.vbk", "09/14/2024 22:00:00", false};
        ChainPoint increment = {2, false, "Job2024-09-15T220000.vib", "09/15/2024 22:00:00", false};
        fullPath_ = dir_.file(full.fileName);
        incrementPath_ = dir_.file(increment.fileName);
        BackupChain::WritePoint(fullPath_, options_, id_, full, {{"disk.img", before_}});
        // The full's content is passed as the base, so the increment holds only the changed
        // blocks. The expectations below rely on that: it holds blocks 1, 3, ..., 25, 13 in all.
        BackupChain::WritePoint(incrementPath_, options_, id_, increment, {{"disk.img", after_}}, {{"disk.img", before_}});
    }

    // Opens disk.img at point 2 of a set of `files`.
    void open(const std::vector<std::string>& files, PointFileSource& source)
    {
        // Each call loads a new set over work_, replacing the one from the loop's earlier case.
        set_ = std::make_shared<BackupSet>(work_.path());
        std::string error;
        ASSERT_TRUE(set_->Load(files, error)) << error;
        const PointChain* chain = nullptr;
        const RestorePoint* point = nullptr;
        ASSERT_TRUE(set_->FindPoint("2", chain, point, error)) << error;
        ASSERT_TRUE(set_->OpenFile(*point, BackupChain::PathOf(id_, "disk.img"), source, error)) << error;
    }

    TempDir dir_;
    TempDir work_;
    BuilderOptions options_;
    ChainIdentity id_;
    std::vector<uint8_t> before_, after_;
    std::string fullPath_, incrementPath_;
    std::shared_ptr<BackupSet> set_;
};

} // namespace

TEST_F(PointSave, WritesThePointAndNamesWhatNoFileOfTheChainHolds)
{
    const uint64_t size = kBlocks * kBlock - 100;
    // The problem line spells out only the first ten absent blocks and then "...". Of the 17
    // absent blocks (even blocks 0 to 24, then 26 to 29), only 0 to 18 are named.
    const std::string runs = "0, 2, 4, 6, 8, 10, 12, 14, 16, 18, ...";
    // blocks and absent count the blocks the range touches, and heldBytes counts held blocks
    // whole. In the third case the range starts 10 bytes into block 1 and ends where block 4
    // starts, so it touches blocks 1 to 3. Block 2 is absent, and heldBytes is 2 * kBlock even
    // though only kBlock - 10 bytes of block 1 lie inside the range.
    const struct {
        const char* name;
        bool withFull;
        uint64_t start, end;
        PointFileSave::Outcome outcome;
        uint64_t blocks, absent, heldBytes;
        std::string line;      // the first problem line, "" for none
    } cases[] = {
        {"the whole chain", true, 0, size, PointFileSave::Outcome::Stored, kBlocks, 0, size, ""},
        {"the increment alone", false, 0, size, PointFileSave::Outcome::Holes, kBlocks, 17, 13 * kBlock,
         "17 blocks of the range are held by no file of the chain up to the point (blocks " + runs
             + "); they are written as zeros"},
        {"a range inside blocks 1 to 3", false, kBlock + 10, 4 * kBlock, PointFileSave::Outcome::Holes, 3, 1, 2 * kBlock,
         "1 blocks of the range are held by no file of the chain up to the point (blocks 2); they are written as zeros"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PointFileSource source;
        open(c.withFull ? std::vector<std::string>{fullPath_, incrementPath_} : std::vector<std::string>{incrementPath_},
             source);
        PointFileSave save(source, incrementPath_);
        // Coverage is measured from the source alone, before anything is written.
        const PointFileSave::Coverage coverage = save.CoverageOf(c.start, c.end);
        EXPECT_EQ(coverage.blocks, c.blocks);
        EXPECT_EQ(coverage.absent, c.absent);
        EXPECT_EQ(coverage.heldBytes, c.heldBytes);

        const std::string out = work_.file("out.img");
        // The output file and BytesWritten must both come to end - start, whatever the chain
        // holds.
        ASSERT_EQ(save.Write(out, c.start, c.end, ObjectDump::ExactRange, TaskContext::Silent()), ObjectDump::Written)
            << save.ErrorText();
        EXPECT_EQ(save.outcome(), c.outcome);
        EXPECT_EQ(save.BytesWritten(), c.end - c.start);
        const std::vector<std::string> lines = save.ProblemLines();
        EXPECT_EQ(lines.empty() ? std::string() : lines.front(), c.line);
        // Held blocks are the point's bytes, the others zeros.
        const std::vector<uint8_t> written = ReadWholeFile(out);
        ASSERT_EQ(written.size(), c.end - c.start);
        // One byte every 4096 is checked, sixteen per full block. A held block must match after_,
        // the point's content rather than before_.
        for (uint64_t at = c.start; at < c.end; at += 4096) {
            const uint64_t block = at / kBlock;
            const bool held = c.withFull || (block % 2 == 1 && block <= 25);
            ASSERT_EQ(written[at - c.start], held ? after_[at] : 0) << "byte " << at;
        }
        // The range in the line is inclusive; for the whole file it reads bytes 0-1965979 of
        // 1965980.
        EXPECT_EQ(save.WroteLine("/disk.img", "point 2, x.vib", out),
                  "Wrote " + std::to_string(c.end - c.start) + " bytes of /disk.img at point 2, x.vib (bytes "
                      + std::to_string(c.start) + "-" + std::to_string(c.end - 1) + " of " + std::to_string(size)
                      + ") to " + out);
    }
}

// The explorer reads a point's disk through the stored-file reader, which keeps the set.
TEST_F(PointSave, TheExplorersReaderReadsThePoint)
{
    auto source = std::make_unique<PointFileSource>();
    open({incrementPath_}, *source);
    StoredFileReader reader;
    // The reader takes the source and its own share of the set.
    reader.openPoint(std::move(source), set_);
    // Dropping the fixture's pointer means the reads below show the reader keeps the set alive
    // without it.
    set_.reset();
    EXPECT_EQ(reader.mode(), StoredFileReader::PointFile);
    EXPECT_EQ(reader.size(), kBlocks * kBlock - 100);
    EXPECT_EQ(reader.blockSize(), kBlock);
    // Block 1 was changed by the increment, so the increment holds it. Block 2 was not changed,
    // and block 35 lies past the 30 blocks.
    EXPECT_TRUE(reader.holdsBlock(1));
    EXPECT_FALSE(reader.holdsBlock(2));
    EXPECT_FALSE(reader.holdsBlock(kBlocks + 5));
    // The 0xEE fill shows whether the read really wrote the block.
    std::vector<uint8_t> bytes(kBlock, 0xEE);
    EXPECT_TRUE(reader.read(3 * kBlock, kBlock, bytes.data()).ok());
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), after_.begin() + 3 * kBlock));
    EXPECT_FALSE(reader.read(2 * kBlock, kBlock, bytes.data()).ok()) << "a block no file holds is said";
}
