// Long operations report through the context their caller gives them: the
// engine adapter, the command line's progress line or, here, a recorder.

#include <gtest/gtest.h>

#include <unistd.h>

#include "Task.h"
#include "FileAllocationCompiler.h"
#include "TaskRecorder.h"
#include "TestContainers.h"

using namespace orvane;
using orvane::testing::ContainerBuilder;
using orvane::testing::ScratchContainer;
using orvane::testing::TaskRecorder;

namespace {

constexpr uint32_t kBlock = 4096;
constexpr size_t kFileBlocks = 600;

// A container whose one stored file has 600 small blocks: long enough for a
// compile to be stopped in its middle.
class TaskReports : public ::testing::Test {
protected:
    void SetUp() override
    {
        orvane::testing::BuilderOptions options;
        options.blockSize = kBlock;
        ContainerBuilder builder(options);
        builder.addFile("disk.img", 3, orvane::testing::PatternData(kFileBlocks * kBlock, 5));
        table_ = scratch_.write(builder).files.at("disk.img").tableRef;
    }

    void open(TaskContext& task)
    {
        OpeningReport report;
        ASSERT_EQ(RunOpeningSequence(scratch_.storage, scratch_.containerPath(), report, task).outcome,
                  OpeningOutcome::Opened);
        scratch_.storage.SetBlockSize(kBlock);   // the header says 1 MiB; these blocks are 4 KiB
    }

    ScratchContainer scratch_;
    PageRef table_;
};

} // namespace

TEST_F(TaskReports, ProgressRisesToTheEndOfEachOperation)
{
    TaskRecorder opening;
    open(opening.context);
    EXPECT_TRUE(opening.ProgressIsMonotone());
    EXPECT_EQ(opening.LastProgress(), 100);
    EXPECT_EQ(opening.statuses.back(), "Blockstore Analysis Completed.");

    TaskRecorder reopening;   // the count now comes from the cache
    scratch_.storage.Close();
    open(reopening.context);
    EXPECT_EQ(reopening.LastProgress(), 100);

    TaskRecorder compile;
    BlockRecordList list;
    EXPECT_EQ(scratch_.storage.CompileFileAllocation(table_.page, table_.bank, &list, compile.context), AllocationOutcome::RecordsAvailable);
    EXPECT_EQ(list.Count(), kFileBlocks);
    EXPECT_TRUE(compile.ProgressIsMonotone());
    EXPECT_EQ(compile.LastProgress(), 100);
    EXPECT_GT(compile.stopChecks, 0) << "the compile asks whether to stop";

    TaskRecorder load;
    BlockRecordList records;
    ASSERT_TRUE(scratch_.storage.LoadBlockstoreCache(0, &records, load.context).ok());
    EXPECT_TRUE(load.ProgressIsMonotone());
    EXPECT_EQ(load.LastProgress(), 100);
}

TEST_F(TaskReports, AStopEndsTheCompileWhereItWasAsked)
{
    TaskRecorder opening;
    open(opening.context);
    TaskRecorder compile(50);
    BlockRecordList list;
    scratch_.storage.CompileFileAllocation(table_.page, table_.bank, &list, compile.context);
    EXPECT_LT(list.Count(), kFileBlocks);
    EXPECT_TRUE(compile.ProgressIsMonotone());
    EXPECT_GE(compile.LastProgress(), 50);
    EXPECT_LT(compile.LastProgress(), 100) << "a stopped compile never reports its end";
    FileAllocationCompiler paths = scratch_.storage.AllocationCompiler();
    EXPECT_NE(::access(paths.MarkerPath(table_).c_str(), F_OK), 0) << "nor marks its cache complete";
}

// The table's loader and a dump's load of the rebuilt sequence run beside a
// compile: neither touches the compile's task, its progress or the count.
TEST_F(TaskReports, TwoOperationsNeverOverwriteEachOthersTaskState)
{
    TaskRecorder opening;
    open(opening.context);
    BackupStorage& opened = scratch_.storage;
    const uint64_t count = opened.GetBlockstoreCount();
    // A rebuilt sequence of two records, as a rebuild leaves it.
    BlockRecordList stored;
    scratch_.storage.LoadBlockstoreCache(0, &stored);
    ASSERT_GE(stored.Count(), 2u);
    orvane::testing::WriteWholeFile(opened.GetBlockstoreCachePath(1),
                                    std::vector<uint8_t>(stored.at(0).data(), stored.at(0).data() + 2 * BlockRecord::kSize));

    Task compile(Task::Stage::Compiling);
    TaskContext watched = compile.Context();
    bool checked = false;
    watched.progress = [&](int percent) {
        compile.Context().Progress(percent);
        if (percent != 50 || checked)
            return;
        checked = true;
        BlockRecordList table, rebuilt;
        scratch_.storage.LoadBlockstoreCache(0, &table);
        scratch_.storage.LoadBlockstoreCache(1, &rebuilt);
        EXPECT_EQ(rebuilt.Count(), 2u);
        EXPECT_EQ(compile.CurrentStage(), Task::Stage::Compiling);
        EXPECT_EQ(compile.Progress(), 50);
        EXPECT_EQ(opened.GetBlockstoreCount(), count) << "the rebuilt sequence's load leaves the count the window shows";
    };
    BlockRecordList list;
    scratch_.storage.CompileFileAllocation(table_.page, table_.bank, &list, watched);
    EXPECT_TRUE(checked);
    EXPECT_EQ(compile.Progress(), 100);
}

TEST(TaskState, AStageKeepsAStopRequestAndEachTaskHoldsOnlyItsOwnState)
{
    Task save(Task::Stage::Running);
    Task other(Task::Stage::Running);
    EXPECT_TRUE(save.Holds());
    EXPECT_FALSE(save.Context().StopRequested());
    save.EnterStage(Task::Stage::Compiling);
    save.RequestStop();   // the user stops the compile
    save.EnterStage(Task::Stage::Running);
    EXPECT_TRUE(save.Context().StopRequested()) << "the next stage still sees the stop";
    save.Context().Status("Dumping ...");
    save.Context().Progress(42);
    EXPECT_FALSE(other.StopRequested()) << "a stop reaches its own task only";
    EXPECT_EQ(other.Status(), "");
    EXPECT_EQ(other.Progress(), 0);

    save.Finish();
    EXPECT_FALSE(save.Holds()) << "a finished task holds nothing";
    EXPECT_EQ(save.Status(), "Dumping ...") << "and keeps what it said last";
    EXPECT_EQ(save.Progress(), 42);

    Task opening(Task::Stage::Reporting);   // reports only: holds nothing while it runs
    EXPECT_FALSE(opening.Holds());
    opening.AddProblem("page 7 unreadable");
    EXPECT_EQ(opening.Problems(), std::vector<std::string>{"page 7 unreadable"});
}
