#include <gtest/gtest.h>

#include <QStringList>
#include <QThread>
#include <vector>

#include "ByteSpan.h"
#include "ContainerEngine.h"
#include "EngineTask.h"
#include "WorkerGuard.h"

using namespace orvane;

// What a worker throws (a writer's field past its buffer, an allocation that
// fails) would end the program on a worker thread.
TEST(WorkerGuard, AnOffsetPastTheRecordEndsTheWorkWithALogLineAndAnIdleTask)
{
    ContainerEngine engine;
    QStringList log;
    QThread* worker = QThread::create([&] {
        app::RunGuarded(
            QStringLiteral("Reading the record"),
            [&] {
                EngineTask task(engine, TASK_RUNNING);
                std::vector<uint8_t> record(16);
                const uint32_t offsetFromDisk = 14;
                MutableByteSpan(record.data(), record.size()).setU32le(offsetFromDisk, 1);
            },
            [&](const QString& line) { log << line; });
    });
    worker->start();
    ASSERT_TRUE(worker->wait(10000));
    delete worker;
    ASSERT_EQ(log.size(), 1);
    EXPECT_TRUE(log[0].startsWith(QStringLiteral("Reading the record ended early: "))) << log[0].toStdString();
    EXPECT_TRUE(log[0].contains(QStringLiteral("runs past the buffer"))) << log[0].toStdString();
    EXPECT_EQ(engine.TaskState(), TASK_IDLE) << "the task's state is released on the way out";
}
