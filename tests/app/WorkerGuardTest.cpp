#include <gtest/gtest.h>

#include <QStringList>
#include <mutex>
#include <vector>

#include "ByteSpan.h"
#include "TaskThread.h"

using namespace orvane;

namespace {

// Writes a field whose offset, taken from damaged data, runs past its buffer.
class DamagedRecordWorker : public TaskThread {
public:
    DamagedRecordWorker() : TaskThread(Task::Stage::Running, QStringLiteral("Reading the record")) {}

    QStringList lines() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }

protected:
    void work() override
    {
        ownTask().SetStatus("Reading ...");
        std::vector<uint8_t> record(16);
        const uint32_t offsetFromDisk = 14;
        MutableByteSpan(record.data(), record.size()).setU32le(offsetFromDisk, 1);
    }
    void reportLine(const QString& line) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        lines_ << line;
    }

private:
    mutable std::mutex mutex_;
    QStringList lines_;
};

} // namespace

// What a worker throws (a writer's field past its buffer, an allocation that
// fails) would end the program on a worker thread.
TEST(WorkerGuard, AnOffsetPastTheRecordEndsTheWorkWithALogLineAndAFinishedTask)
{
    DamagedRecordWorker worker;
    const std::shared_ptr<Task> task = worker.task();
    EXPECT_TRUE(task->Holds());
    worker.start();
    ASSERT_TRUE(worker.wait(10000));
    const QStringList log = worker.lines();
    ASSERT_EQ(log.size(), 1);
    EXPECT_TRUE(log[0].startsWith(QStringLiteral("Reading the record ended early: "))) << log[0].toStdString();
    EXPECT_TRUE(log[0].contains(QStringLiteral("runs past the buffer"))) << log[0].toStdString();
    EXPECT_TRUE(task->Finished()) << "the task ends however its work ended";
    EXPECT_FALSE(task->Holds());
    EXPECT_EQ(task->Status(), "Reading ...");
}
