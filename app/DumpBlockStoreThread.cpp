#include "DumpBlockStoreThread.h"

#include "BlockstoreDump.h"
#include "EngineTask.h"
#include "WorkerGuard.h"

DumpBlockStoreThread::DumpBlockStoreThread(orvane::BackupStorage* storage, const QByteArray& output, int mode)
    : storage_(storage), output_(output), mode_(mode)
{
}

void DumpBlockStoreThread::run()
{
    orvane::app::RunGuarded(QStringLiteral("Dumping the blockstore"), [this] { dump(); },
                            [this](const QString& line) { emit UpdateData(line); });
}

// The dump reports "Loading BlockStore ..." and "BlockStore Dump completed."
// itself; its status line and progress reach the engine's, which the refresh
// shows. It runs as a task (state 1), so the stop command and the window's
// closing end it between blocks.
void DumpBlockStoreThread::dump()
{
    orvane::EngineTask task(storage_->TaskControl(), orvane::TASK_RUNNING, [this](const std::string& line) {
        emit UpdateData(QString::fromLocal8Bit(line.data(), int(line.size())));
    });
    orvane::BlockstoreDump dump(*storage_);
    const orvane::BlockstoreDump::Result result = dump.Run(output_.toStdString(), mode_, task.Context());
    for (const std::string& problem : dump.outcome().problems)
        emit UpdateData(QStringLiteral("Written as zeros: ") + QString::fromLocal8Bit(problem.c_str()));
    if (result == orvane::BlockstoreDump::Written)
        emit ScanCompleted(0);
    else if (result == orvane::BlockstoreDump::CannotWrite)
        emit UpdateData(QStringLiteral("Cannot write the dump: ") + QString::fromLocal8Bit(dump.errorText().c_str()));
}
