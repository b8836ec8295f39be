// The stored-file byte source on built containers: reads across block ends,
// absent and damaged blocks reported with their kind and place, and two
// threads reading one source at once.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <map>
#include <random>

#include "StoredFileReader.h"
#include "StoredFileSource.h"
#include "TestContainers.h"

using namespace orvane;
using orvane::testing::ContainerBuilder;
using orvane::testing::PatternData;
using orvane::testing::ScratchContainer;

namespace {

// One mebibyte; every container in this file is built with blocks of this size.
constexpr uint32_t kMiB = 1048576;

// A block of the incremental disk: its number behind zeros, so blocks differ.
std::vector<uint8_t> numberedBlock(uint64_t number)
{
    std::vector<uint8_t> block(kMiB, 0);
    for (size_t i = 0; i < 8; ++i)
        block[i] = uint8_t((number + 1) >> (8 * i));
    std::fill(block.begin() + 4096, block.begin() + 8192, uint8_t(number + 0x40));
    return block;
}

// True for an empty range as well, since std::all_of finds no byte to fail.
bool allZero(const uint8_t* bytes, size_t length)
{
    return std::all_of(bytes, bytes + length, [](uint8_t b) { return b == 0; });
}

// One container holding an intact disk, a disk whose blocks 1 and 2 are
// damaged after writing, and an incremental disk holding blocks 1 and 3 of 5.
class StoredFileSources : public ::testing::Test {
protected:
    // Expected contents go into contents_ as the files are added, so the tests compare against
    // exactly what the builder was given.
    void SetUp() override
    {
        orvane::testing::BuilderOptions options;
        options.fullTableEntryCounts = true;
        ContainerBuilder builder(options);
        contents_["clean.img"] = PatternData(3 * kMiB + 5000, 4);
        contents_["damaged.img"] = PatternData(3 * kMiB + 5000, 5);
        builder.addFile("clean.img", 5, contents_["clean.img"]);
        builder.addFile("damaged.img", 5, contents_["damaged.img"]);
        std::map<uint64_t, std::vector<uint8_t>> increment{{1, numberedBlock(1)}, {3, numberedBlock(3)}};
        builder.addIncrementDisk("inc.vhdx", 5 * kMiB, increment);
        // The increment's expected contents: 5 MiB of zeros with the two held blocks copied in at
        // their offsets, 1 MiB and 3 MiB.
        std::vector<uint8_t> inc(5 * kMiB, 0);
        for (const auto& [number, block] : increment)
            std::copy(block.begin(), block.end(), inc.begin() + long(number * kMiB));
        contents_["inc.vhdx"] = inc;
        // A thin disk: a sparse table of 1088 blocks, then two blocks with data.
        sparseBlocks_ = {{1088, numberedBlock(7)}, {1089, numberedBlock(8)}};
        // 1090 blocks: 0 to 1087 are the sparse table, and 1088 and 1089 hold the two numbered
        // blocks.
        builder.addSparseFile("sparse.img", 5, 1090ull * kMiB, sparseBlocks_);
        built_ = scratch_.write(builder);

        const auto& damaged = built_.files.at("damaged.img").blockstoreIndices;
        // Block 1: bytes inside its LZ4 data; block 2: its header's magic.
        ContainerBuilder::fillRandom(scratch_.containerPath(), built_.blockOffsets.at(damaged.at(1)) + 12 + 512, 64, 5);
        // Zeros the first 4 bytes of block 2 as stored, which the tests expect to be reported as
        // "no compressed-block header".
        ContainerBuilder::fill(scratch_.containerPath(), built_.blockOffsets.at(damaged.at(2)), 4, 0);
        // The container is opened only after the damage is written, so the opened storage sees the
        // damaged bytes.
        ASSERT_EQ(scratch_.open().result.outcome, OpeningOutcome::Opened);
        for (const char* name : {"clean.img", "damaged.img", "inc.vhdx", "sparse.img"})
            attach(name);
    }

    // A reader is used only to load the item's table and produce its block list; the source for
    // that name is attached to the same storage and given that list.
    void attach(const std::string& name)
    {
        StoredFileReader reader;
        ASSERT_EQ(reader.attach(&scratch_.storage).Text(), "ok");
        const PageRef table = built_.files.at(name).tableRef;
        ASSERT_EQ(reader.loadItem(table.page, table.bank, false, TaskContext::Silent()), AllocationOutcome::RecordsAvailable) << name;
        StoredFileSource& source = sources_[name];
        ASSERT_EQ(source.attach(&scratch_.storage).Text(), "ok");
        source.setBlockList(reader.blockList());
        // Full checking is the default for every source; TwoThreadsReadOneSourceAtOnce turns it
        // off for the clean file.
        source.setBlockCheck(BlockCheck::Full);
    }

    ScratchContainer scratch_;
    orvane::testing::BuiltContainer built_;
    std::map<std::string, std::vector<uint8_t>> contents_;
    std::map<uint64_t, std::vector<uint8_t>> sparseBlocks_;   // sparse.img's blocks with data
    // Keyed by file name; std::map keeps each source at a fixed address, so the references the
    // tests take stay valid.
    std::map<std::string, StoredFileSource> sources_;
};

} // namespace

TEST_F(StoredFileSources, ReadsAcrossBlockEndsByteExact)
{
    const StoredFileSource& source = sources_.at("clean.img");
    const std::vector<uint8_t>& data = contents_.at("clean.img");
    // With no item size set, the source ends at its last block: 4 blocks of kMiB, not the 3 MiB +
    // 5000 bytes of data.
    EXPECT_EQ(source.size(), 4ull * kMiB) << "without the item's size: the blocks it spans";
    struct Case {
        uint64_t offset;
        uint64_t length;
    };
    // Every case lies inside the data, so each must come back byte-exact with no problem and the
    // full length delivered.
    const Case cases[] = {
        {kMiB - 1, 2},                   // one byte either side of the first block end
        {kMiB - 100, 300},
        {2 * kMiB - 4096, 8192},
        {12345, 2 * kMiB + 777},         // through a whole block into a third
        {0, 3 * kMiB + 5000},            // the whole file, partial last block
        {kMiB, kMiB},                    // exactly one block: read without the cache
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> out(c.length, 0xEE);
        const ReadResult r = source.read(c.offset, c.length, out.data());
        EXPECT_TRUE(r.ok()) << c.offset << ": " << r.Text();
        EXPECT_EQ(r.bytes, c.length);
        EXPECT_TRUE(std::equal(out.begin(), out.end(), data.begin() + long(c.offset))) << c.offset;
    }
}

TEST_F(StoredFileSources, AbsentAndDamagedBlocksReadAsZerosAndSayWhatAndWhere)
{
    struct Case {
        const char* file;
        uint64_t offset;
        uint64_t length;
        ReadProblem problem;
        const char* where;          // in the result's `what`
        uint64_t goodPrefix;        // bytes before the problem that are data
    };
    // goodPrefix marks where the data stops: {kMiB − 10, 20} gives 10 bytes of block 0 and then 10
    // zeros from damaged block 1; {2 MiB − 512, 1024} in the increment gives 512 held bytes, then
    // the gap of block 2.
    const Case cases[] = {
        {"damaged.img", 0, 4096, ReadProblem::None, "", 4096},
        {"damaged.img", kMiB + 100, 300, ReadProblem::Corrupt, "block 1 (offset 1048576)", 0},
        {"damaged.img", kMiB - 10, 20, ReadProblem::Corrupt, "block 1 (offset 1048576)", 10},
        {"damaged.img", 2 * kMiB, kMiB, ReadProblem::Corrupt, "block 2 (offset 2097152): no compressed-block header", 0},
        {"damaged.img", 3 * kMiB, 4096, ReadProblem::None, "", 4096},
        {"inc.vhdx", 0, 512, ReadProblem::Absent, "block 0 (offset 0)", 0},
        {"inc.vhdx", kMiB, kMiB, ReadProblem::None, "", kMiB},
        {"inc.vhdx", 2 * kMiB - 512, 1024, ReadProblem::Absent, "block 2 (offset 2097152)", 512},
        {"inc.vhdx", 3 * kMiB + 7, 100, ReadProblem::None, "", 100},
        {"clean.img", 4 * kMiB - 10, 20, ReadProblem::Unreadable, "offset 4194304 lies past the end", 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " at " + std::to_string(c.offset));
        std::vector<uint8_t> data = contents_.at(c.file);
        // Padding every file to 5 MiB lets the comparison run past its real data, where the source
        // reads zeros; the increment is already 5 MiB.
        data.resize(5 * kMiB, 0);   // the last block's padding reads as zeros
        std::vector<uint8_t> out(c.length, 0xEE);
        const ReadResult r = sources_.at(c.file).read(c.offset, c.length, out.data());
        EXPECT_EQ(r.problem, c.problem) << r.Text();
        EXPECT_NE(r.what.find(c.where), std::string::npos) << r.what;
        // Problems cost no length: the source writes zeros where it cannot give data and still
        // reports every requested byte.
        EXPECT_EQ(r.bytes, c.length) << "zeros are delivered where the problem lies";
        EXPECT_TRUE(std::equal(out.begin(), out.begin() + long(c.goodPrefix), data.begin() + long(c.offset)));
        EXPECT_TRUE(allZero(out.data() + c.goodPrefix, size_t(c.length - c.goodPrefix)));
    }
}

TEST_F(StoredFileSources, WholeBlockReadsSayWhatAndWhere)
{
    struct Case {
        const char* file;
        uint64_t block;
        ReadProblem problem;
        const char* where;
    };
    const Case cases[] = {
        {"damaged.img", 0, ReadProblem::None, ""},
        {"damaged.img", 1, ReadProblem::Corrupt, "block 1 (offset 1048576): "},
        {"damaged.img", 2, ReadProblem::Corrupt, "block 2 (offset 2097152): no compressed-block header"},
        {"inc.vhdx", 3, ReadProblem::None, ""},
        {"inc.vhdx", 4, ReadProblem::Absent, "block 4 (offset 4194304): not in the block list"},
        {"clean.img", 4, ReadProblem::Absent, "block 4 (offset 4194304): not in the block list"},
    };
    std::vector<uint8_t> out(kMiB);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " block " + std::to_string(c.block));
        std::fill(out.begin(), out.end(), 0xEE);
        // Whole-block reads report kMiB bytes whatever happens, and zeros the whole buffer on a
        // problem.
        const ReadResult r = sources_.at(c.file).ReadBlock(c.block, out.data());
        EXPECT_EQ(r.problem, c.problem) << r.Text();
        EXPECT_NE(r.what.find(c.where), std::string::npos) << r.what;
        EXPECT_EQ(r.bytes, kMiB);
        if (c.problem == ReadProblem::None) {
            const std::vector<uint8_t>& data = contents_.at(c.file);
            // Compares only the data the file holds in that block: for damaged block 0,
            // min(1048576, 3150728 − 0) = 1048576.
            const size_t length = std::min<size_t>(kMiB, data.size() - c.block * kMiB);
            EXPECT_TRUE(std::equal(out.begin(), out.begin() + long(length), data.begin() + long(c.block * kMiB)));
        } else {
            EXPECT_TRUE(allZero(out.data(), out.size()));
        }
    }
}

TEST_F(StoredFileSources, TheItemsSizeEndsTheFile)
{
    StoredFileSource& source = sources_.at("clean.img");
    // 3 MiB + 5000 = 3150728 bytes, the item's real size.
    source.setFileSize(3 * kMiB + 5000);
    EXPECT_EQ(source.size(), 3ull * kMiB + 5000);
    std::vector<uint8_t> out(100, 0xEE);
    // This read ends exactly at byte 3150728, so it is still wholly inside.
    EXPECT_TRUE(source.read(3 * kMiB + 4900, 100, out.data()).ok());
    // 50 bytes lie inside and 50 past; the message names 3150728, where the file ends, not the
    // requested offset 3150678.
    const ReadResult past = source.read(3 * kMiB + 4950, 100, out.data());
    EXPECT_EQ(past.problem, ReadProblem::Unreadable);
    EXPECT_NE(past.what.find("offset 3150728 lies past the end of the stored file (3150728 bytes)"), std::string::npos)
        << past.what;
    EXPECT_TRUE(allZero(out.data() + 50, 50));
    // Clearing the size goes back to ending the file at its last block.
    source.setFileSize(std::nullopt);
    EXPECT_EQ(source.size(), 4ull * kMiB);
}

// Two threads read one source at once: one in small pieces through the cache,
// the other whole blocks and pieces that cross block ends. Every byte read
// must be the file's; damaged blocks are reported however often they are met.
TEST_F(StoredFileSources, TwoThreadsReadOneSourceAtOnce)
{
    struct Case {
        const char* file;
        bool checked;
    };
    for (const Case c : {Case{"clean.img", false}, Case{"damaged.img", true}, Case{"inc.vhdx", true}}) {
        SCOPED_TRACE(c.file);
        StoredFileSource& source = sources_.at(c.file);
        // The clean file is read unchecked and the others with full checks.
        source.setBlockCheck(c.checked ? BlockCheck::Full : BlockCheck::Off);
        std::vector<uint8_t> expected = contents_.at(c.file);
        // Grows the expected bytes to the source's size, 4 MiB or 5 MiB, with zeros for padding.
        expected.resize(source.size(), 0);
        if (std::string(c.file) == "damaged.img")
            std::fill(expected.begin() + kMiB, expected.begin() + 3 * kMiB, 0);
        auto reader = [&](uint32_t seed, bool wholeBlocks) {
            std::mt19937_64 random(seed);
            // Room for a whole block or the largest piece, 4096 + 8191 bytes.
            std::vector<uint8_t> out(kMiB + 4096);
            size_t mismatches = 0;
            for (int i = 0; i < 200; ++i) {
                // A block inside the source: 0 to 3 for the 4 MiB files, 0 to 4 for the 5 MiB
                // increment.
                const uint64_t block = random() % (source.size() / kMiB);
                // The second thread reads a whole block on even turns and a piece of 4096 to 12287
                // bytes, which can cross a block end, on odd turns; the first thread reads 1 to
                // 4096 bytes every turn.
                if (wholeBlocks && i % 2 == 0) {
                    source.ReadBlock(block, out.data());
                    mismatches += std::equal(out.begin(), out.begin() + kMiB, expected.begin() + long(block * kMiB)) ? 0 : 1;
                    continue;
                }
                const uint64_t length = wholeBlocks ? 4096 + random() % 8192 : 1 + random() % 4096;
                // Clamped so the piece ends inside the source: near the end of a 4 MiB file the
                // offset becomes 4 MiB − length.
                const uint64_t offset = std::min(block * kMiB + random() % kMiB, source.size() - length);
                // The result is not checked here; only the bytes are, since problems are covered
                // by the other tests.
                source.read(offset, length, out.data());
                mismatches += std::equal(out.begin(), out.begin() + long(length), expected.begin() + long(offset)) ? 0 : 1;
            }
            return mismatches;
        };
        auto first = std::async(std::launch::async, reader, 1, false);
        auto second = std::async(std::launch::async, reader, 2, true);
        // Each thread must finish within 120 seconds for its count to be read.
        ASSERT_EQ(first.wait_for(std::chrono::seconds(120)), std::future_status::ready);
        ASSERT_EQ(second.wait_for(std::chrono::seconds(120)), std::future_status::ready);
        EXPECT_EQ(first.get(), 0u);
        EXPECT_EQ(second.get(), 0u);
    }
}

TEST_F(StoredFileSources, ProblemsReachTheListenerOneAtATimeFromEveryThread)
{
    StoredFileSource& source = sources_.at("damaged.img");
    // Reading the whole map at the end shows how many reports reached the listener for each block.
    std::map<uint64_t, int> reported;          // unguarded: the source serialises the calls
    source.setProblemListener([&](const StoredFileSource::BlockProblem& p) { ++reported[p.block]; });
    auto reader = [&] {
        std::vector<uint8_t> out(kMiB);
        // Each thread reads blocks 0 to 3 twenty times, so two threads meet each damaged block 40
        // times.
        for (int round = 0; round < 20; ++round)
            for (uint64_t block = 0; block < 4; ++block)
                source.ReadBlock(block, out.data());
    };
    auto first = std::async(std::launch::async, reader);
    auto second = std::async(std::launch::async, reader);
    ASSERT_EQ(first.wait_for(std::chrono::seconds(120)), std::future_status::ready);
    ASSERT_EQ(second.wait_for(std::chrono::seconds(120)), std::future_status::ready);
    // Only blocks 1 and 2 are damaged, and each is reported on every one of its 40 reads.
    EXPECT_EQ(reported, (std::map<uint64_t, int>{{1, 40}, {2, 40}}));
}

// A full file's sparse blocks are its own zeros: they read without a problem.
// An increment's unlisted blocks are not in this backup: zeros, said absent.
TEST_F(StoredFileSources, SparseBlocksReadAsZerosButAnIncrementsGapsAreAbsent)
{
    EXPECT_EQ(sources_.at("sparse.img").blockCount(), 1090u);
    EXPECT_EQ(sources_.at("sparse.img").size(), 1090ull * kMiB);
    // The 1088-block run has no entries; only blocks 1088 and 1089 are listed.
    EXPECT_EQ(sources_.at("sparse.img").blockList().Count(), 2u) << "the run is not listed";
    struct Case {
        const char* file;
        uint64_t offset;
        uint64_t length;
        ReadProblem problem;
    };
    // The sparse cases stay inside the file and must have no problem; each increment case touches
    // an unlisted block, so it is Absent even when part of it is held.
    const Case cases[] = {
        {"sparse.img", 0, 4096, ReadProblem::None},
        {"sparse.img", 500 * kMiB - 7, 3 * kMiB, ReadProblem::None},
        {"sparse.img", 1087 * kMiB + 10, kMiB + 100, ReadProblem::None},   // from the run into data
        {"sparse.img", 1088 * kMiB, 2 * kMiB, ReadProblem::None},
        {"inc.vhdx", 0, 4096, ReadProblem::Absent},
        {"inc.vhdx", 2 * kMiB - 10, 20, ReadProblem::Absent},            // from a held block into a gap
        {"inc.vhdx", 2 * kMiB + 100, 4096, ReadProblem::Absent},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " at " + std::to_string(c.offset));
        std::vector<uint8_t> expected(c.length, 0);
        // The increment's expected bytes come straight from its prepared contents, where gaps are
        // zeros.
        if (std::string(c.file) == "inc.vhdx") {
            const auto& inc = contents_.at("inc.vhdx");
            std::copy(inc.begin() + long(c.offset), inc.begin() + long(c.offset + c.length), expected.begin());
        } else {
            // Built byte by byte: at = 1088 MiB + 5 falls in block 1088, so it is byte 5 of
            // numberedBlock(7); any block not in sparseBlocks_ gives 0.
            for (uint64_t i = 0; i < c.length; ++i) {
                const uint64_t at = c.offset + i;
                const auto block = sparseBlocks_.find(at / kMiB);
                expected[i] = block == sparseBlocks_.end() ? 0 : block->second[at % kMiB];
            }
        }
        std::vector<uint8_t> got(c.length, 0xEE);
        const ReadResult r = sources_.at(c.file).read(c.offset, c.length, got.data());
        EXPECT_EQ(r.problem, c.problem) << r.what;
        EXPECT_EQ(r.bytes, c.length);
        // Byte-exact even when the read is Absent, since gaps are delivered as zeros.
        EXPECT_TRUE(got == expected);
    }
}

// Holes, as a mount reports them to SEEK_HOLE: only blocks the backup says
// are zeros; a block an increment leaves out is not known to be zeros.
TEST_F(StoredFileSources, OnlyBlocksTheBackupStoresAsZerosReadAsZerosByDesign)
{
    struct Case {
        const char* file;
        uint64_t block;
        bool zeros;
    };
    // Only blocks inside the sparse run are stored as zeros; a held block, an increment's gap and
    // a damaged block that reads as zeros are all false.
    const Case cases[] = {
        {"sparse.img", 0, true},     {"sparse.img", 1087, true}, {"sparse.img", 1088, false},
        {"inc.vhdx", 0, false},      {"inc.vhdx", 1, false},     {"clean.img", 0, false},
        {"damaged.img", 1, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sources_.at(c.file).readsAsZeros(c.block), c.zeros) << c.file << " block " << c.block;
}
