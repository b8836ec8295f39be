// The block pipeline on plain producers: pieces written in order whatever
// order the threads read them in, holes for zero pieces, counts of what the
// reads met, a stop between blocks and a write that fails.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <sys/stat.h>
#include <thread>

#include "BlockPipeline.h"
#include "DumpOutput.h"
#include "TaskRecorder.h"
#include "TestContainers.h"

using namespace orvane;
using orvane::testing::ReadWholeFile;
using orvane::testing::TaskRecorder;
using orvane::testing::TempDir;

namespace {

constexpr size_t kPiece = 65536;

// Piece i: its length and bytes, a pattern of its own index.
uint64_t lengthOf(uint64_t i)
{
    return i % 4 == 3 ? kPiece - 1000 * (i % 7) : kPiece;
}

void fillPiece(uint64_t i, uint8_t* buffer)
{
    for (size_t k = 0; k < lengthOf(i); ++k)
        buffer[k] = uint8_t(i * 31 + k % 251 + 1);
}

// Runs the pipeline off the test's thread, so a hang fails the test instead of stalling it.
BlockPipeline::Result runWithin(BlockPipeline& pipeline, uint64_t count, const BlockPipeline::Producer& produce,
                                DumpOutput& output, TaskContext& task, const BlockPipeline::Placement& place = {})
{
    auto run = std::async(std::launch::async, [&] { return pipeline.Run(count, produce, output, task, place); });
    if (run.wait_for(std::chrono::seconds(120)) != std::future_status::ready) {
        ADD_FAILURE() << "the pipeline did not end within 120 s";
        std::abort();
    }
    return run.get();
}

} // namespace

TEST(BlockPipeline, WritesPiecesInOrderWhateverOrderTheyAreReadIn)
{
    TempDir dir;
    constexpr uint64_t kCount = 60;
    std::vector<uint8_t> expected;
    std::vector<uint8_t> piece(kPiece);
    for (uint64_t i = 0; i < kCount; ++i) {
        fillPiece(i, piece.data());
        expected.insert(expected.end(), piece.begin(), piece.begin() + long(lengthOf(i)));
    }
    // Later pieces are often ready first: piece i takes (i * 7) % 5 ms.
    const BlockPipeline::Producer produce = [](uint64_t i, uint8_t* buffer) {
        std::this_thread::sleep_for(std::chrono::milliseconds((i * 7) % 5));
        fillPiece(i, buffer);
        return ReadResult::Ok(lengthOf(i));
    };
    for (unsigned threads : {1u, 2u, 5u, 0u}) {
        SCOPED_TRACE(threads);
        DumpOutput out;
        ASSERT_TRUE(out.Open(dir.file("ordered.bin"), {}));
        TaskRecorder task;
        BlockPipeline pipeline(kPiece, threads);
        const BlockPipeline::Result result = runWithin(pipeline, kCount, produce, out, task.context);
        ASSERT_TRUE(out.Close());
        EXPECT_TRUE(result.complete()) << result.Text();
        EXPECT_EQ(result.Text(), "complete");
        EXPECT_EQ(result.written, kCount);
        EXPECT_EQ(result.bytes, expected.size());
        EXPECT_TRUE(ReadWholeFile(dir.file("ordered.bin")) == expected);
        EXPECT_TRUE(task.ProgressIsMonotone());
        EXPECT_EQ(task.LastProgress(), 100);
        EXPECT_EQ(std::count(task.progress.begin(), task.progress.end(), 100), 1);
        EXPECT_EQ(task.stopChecks, int(kCount)) << "a stop is looked for before every piece";
    }
}

TEST(BlockPipeline, LeavesHolesForZeroPiecesAndCountsWhatTheReadsMet)
{
    TempDir dir;
    constexpr uint64_t kCount = 40;
    // Absent every fifth piece, damaged every seventh from 3, data of zeros at the end.
    struct Kind {
        ReadProblem problem;
        bool zeros;
    };
    auto kindOf = [](uint64_t i) -> Kind {
        if (i % 5 == 1)
            return {ReadProblem::Absent, true};
        if (i % 7 == 3)
            return {ReadProblem::Corrupt, true};
        return {ReadProblem::None, i >= kCount - 3};
    };
    const BlockPipeline::Producer produce = [&](uint64_t i, uint8_t* buffer) {
        const Kind kind = kindOf(i);
        if (kind.zeros)
            std::fill(buffer, buffer + kPiece, uint8_t(0));
        else
            fillPiece(i, buffer);
        if (kind.problem == ReadProblem::None)
            return ReadResult::Ok(lengthOf(i));
        return ReadResult::Failed(kind.problem, "piece " + std::to_string(i), lengthOf(i));
    };
    std::vector<uint8_t> expected;
    uint64_t absent = 0, failed = 0, zeros = 0;
    std::vector<std::string> problems;
    std::vector<uint8_t> piece(kPiece);
    for (uint64_t i = 0; i < kCount; ++i) {
        const Kind kind = kindOf(i);
        produce(i, piece.data());
        expected.insert(expected.end(), piece.begin(), piece.begin() + long(lengthOf(i)));
        absent += kind.problem == ReadProblem::Absent ? 1 : 0;
        failed += kind.problem == ReadProblem::Corrupt ? 1 : 0;
        zeros += kind.zeros ? 1 : 0;
        if (kind.problem != ReadProblem::None && problems.size() < BlockPipeline::kListedProblems)
            problems.push_back(std::string(ReadProblemWord(kind.problem)) + ": piece " + std::to_string(i));
    }

    const std::string path = dir.file("holes.bin");
    DumpOutput out;
    ASSERT_TRUE(out.Open(path, {}));
    ASSERT_TRUE(out.IsRegularFile());
    BlockPipeline pipeline(kPiece, 2);
    const BlockPipeline::Result result = runWithin(pipeline, kCount, produce, out, TaskContext::Silent());
    ASSERT_TRUE(out.Close());
    EXPECT_TRUE(result.complete());
    EXPECT_EQ(result.written, kCount);
    EXPECT_EQ(result.holes, zeros);
    EXPECT_EQ(result.absent, absent);
    EXPECT_EQ(result.failed, failed);
    EXPECT_EQ(result.Text(), std::to_string(failed) + " blocks damaged or unreadable");
    EXPECT_EQ(result.problems, problems);
    EXPECT_TRUE(ReadWholeFile(path) == expected) << "holes read as zeros, the last ones too";
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(uint64_t(st.st_size), expected.size());
    EXPECT_LT(uint64_t(st.st_blocks) * 512, expected.size() - (zeros - 1) * kPiece) << "zero pieces take no space";
}

TEST(BlockPipeline, StopsBetweenBlocksAndSaysStopped)
{
    TempDir dir;
    const BlockPipeline::Producer produce = [](uint64_t i, uint8_t* buffer) {
        fillPiece(i, buffer);
        return ReadResult::Ok(lengthOf(i));
    };
    struct Case {
        uint64_t stopBefore;     // the stop is seen before this piece
        uint64_t count;
    };
    for (const Case c : {Case{0, 10}, Case{5, 10}, Case{9, 10}}) {
        SCOPED_TRACE(c.stopBefore);
        TaskRecorder task;
        uint64_t asked = 0;
        task.context.stopRequested = [&] { return asked++ >= c.stopBefore; };
        DumpOutput out;
        ASSERT_TRUE(out.Open(dir.file("stopped.bin"), {}));
        BlockPipeline pipeline(kPiece);
        const BlockPipeline::Result result = runWithin(pipeline, c.count, produce, out, task.context);
        ASSERT_TRUE(out.Close());
        EXPECT_EQ(result.outcome, BlockPipeline::Result::Stopped);
        EXPECT_EQ(result.Text(), "stopped");
        EXPECT_EQ(result.written, c.stopBefore);
        uint64_t length = 0;
        for (uint64_t i = 0; i < c.stopBefore; ++i)
            length += lengthOf(i);
        EXPECT_EQ(result.bytes, length);
        EXPECT_EQ(ReadWholeFile(dir.file("stopped.bin")).size(), length);
        EXPECT_TRUE(task.ProgressIsMonotone());
        EXPECT_EQ(std::count(task.progress.begin(), task.progress.end(), 100), 0) << "a stopped run never shows 100";
    }
}

TEST(BlockPipeline, AWriteThatFailsEndsTheRunAndSaysWhy)
{
    DumpOutput out;
    ASSERT_TRUE(out.Open("/dev/full", {}));
    EXPECT_FALSE(out.IsRegularFile());
    const BlockPipeline::Producer produce = [](uint64_t, uint8_t* buffer) {
        std::fill(buffer, buffer + kPiece, uint8_t(0));   // zeros too are written where no hole can be left
        return ReadResult::Ok(kPiece);
    };
    BlockPipeline pipeline(kPiece);
    const BlockPipeline::Result result = runWithin(pipeline, 100, produce, out, TaskContext::Silent());
    EXPECT_EQ(result.outcome, BlockPipeline::Result::CannotWrite);
    EXPECT_EQ(result.written, 0u);
    EXPECT_EQ(result.Text().rfind("cannot write: /dev/full: ", 0), 0u) << result.Text();
}

// A producer that throws on a reader thread (a field of damaged data read past
// its record) ends the run with a reason instead of ending the program.
TEST(BlockPipeline, AProducerThatThrowsEndsTheRunWithItsReason)
{
    TempDir dir;
    DumpOutput out;
    ASSERT_TRUE(out.Open(dir.file("thrown.bin"), {}));
    const BlockPipeline::Producer produce = [](uint64_t index, uint8_t* buffer) {
        if (index == 5)
            throw std::out_of_range("field runs past the record");
        std::fill(buffer, buffer + kPiece, uint8_t(1));
        return ReadResult::Ok(kPiece);
    };
    BlockPipeline pipeline(kPiece, 2);
    const BlockPipeline::Result result = runWithin(pipeline, 20, produce, out, TaskContext::Silent());
    EXPECT_EQ(result.outcome, BlockPipeline::Result::CannotWrite);
    EXPECT_EQ(result.written, 5u) << "the pieces before it are written";
    EXPECT_EQ(result.Text(), "cannot write: cannot read piece 5: field runs past the record");
}

// With each piece's place known beforehand, the readers write the pieces
// themselves, ahead of the pieces taken in order: the file is still what the
// writes in order make, also when a stop or a producer that throws ends the
// run after later pieces were written.
TEST(BlockPipeline, PiecesWrittenInTheirPlacesMakeTheSameFile)
{
    TempDir dir;
    constexpr uint64_t kCount = 30;
    std::vector<uint64_t> places{0};
    for (uint64_t i = 0; i < kCount; ++i)
        places.push_back(places.back() + lengthOf(i));
    const BlockPipeline::Placement place = [&](uint64_t i) { return places.at(i); };
    auto zeroPiece = [](uint64_t i) { return i % 6 == 2 || i == kCount - 1; };
    // The file the writes in order make of the first `taken` pieces.
    auto expectedOf = [&](uint64_t taken) {
        std::vector<uint8_t> bytes(places.at(taken), 0);
        for (uint64_t i = 0; i < taken; ++i)
            if (!zeroPiece(i))
                fillPiece(i, bytes.data() + places.at(i));
        return bytes;
    };
    struct Case {
        const char* name;
        uint64_t stopBefore;   // kCount: no stop
        uint64_t throwsAt;     // kCount: none throws
        BlockPipeline::Result::Outcome outcome;
        uint64_t taken;
    };
    const Case cases[] = {
        {"complete", kCount, kCount, BlockPipeline::Result::Complete, kCount},
        {"stopped", 5, kCount, BlockPipeline::Result::Stopped, 5},
        {"a producer throws", kCount, 7, BlockPipeline::Result::CannotWrite, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const BlockPipeline::Producer produce = [&](uint64_t i, uint8_t* buffer) {
            if (i == c.throwsAt)
                throw std::out_of_range("field runs past the record");
            // The pieces before the one that ends the run are slow: the readers write later ones meanwhile.
            if (i + 1 == std::min(c.stopBefore, c.throwsAt))
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (zeroPiece(i))
                std::fill(buffer, buffer + lengthOf(i), uint8_t(0));
            else
                fillPiece(i, buffer);
            return ReadResult::Ok(lengthOf(i));
        };
        TaskRecorder task;
        uint64_t asked = 0;
        task.context.stopRequested = [&] { return asked++ >= c.stopBefore; };
        const std::string path = dir.file(std::string(c.name) + ".bin");
        DumpOutput out;
        ASSERT_TRUE(out.Open(path, {}));
        BlockPipeline pipeline(kPiece, 2);
        const BlockPipeline::Result result = runWithin(pipeline, kCount, produce, out, task.context, place);
        ASSERT_TRUE(out.Close());
        EXPECT_EQ(result.outcome, c.outcome) << result.Text();
        EXPECT_EQ(result.written, c.taken);
        EXPECT_EQ(result.bytes, places.at(c.taken));
        EXPECT_TRUE(ReadWholeFile(path) == expectedOf(c.taken));
    }
}
