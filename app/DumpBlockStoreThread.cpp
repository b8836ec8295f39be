#include "DumpBlockStoreThread.h"

#include "BlockstoreDump.h"

DumpBlockStoreThread::DumpBlockStoreThread(orvane::BackupStorage* storage, const QByteArray& output, int mode)
    : TaskThread(orvane::Task::Stage::Running, QStringLiteral("Dumping the blockstore")),
      storage_(storage), output_(output), mode_(mode)
{
    ownTask().Context().line = [this](const std::string& line) {
        emit UpdateData(QString::fromLocal8Bit(line.data(), int(line.size())));
    };
}

// The dump reports "Loading BlockStore ..." and "BlockStore Dump completed."
// itself; its status line and progress are its task's, which the window
// shows. The stop command and the window's closing end it between blocks.
void DumpBlockStoreThread::work()
{
    orvane::BlockstoreDump dump(*storage_);
    const orvane::BlockstoreDump::Result result = dump.Run(output_.toStdString(), mode_, ownTask().Context());
    for (const std::string& problem : dump.outcome().problems) {
        ownTask().AddProblem(problem);
        emit UpdateData(QStringLiteral("Written as zeros: ") + QString::fromLocal8Bit(problem.c_str()));
    }
    if (result == orvane::BlockstoreDump::Written)
        emit ScanCompleted(0);
    else if (result == orvane::BlockstoreDump::CannotWrite)
        emit UpdateData(QStringLiteral("Cannot write the dump: ") + QString::fromLocal8Bit(dump.errorText().c_str()));
}
