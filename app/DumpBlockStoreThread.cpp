#include "DumpBlockStoreThread.h"

#include "BlockstoreDump.h"

DumpBlockStoreThread::DumpBlockStoreThread(orvane::BackupStorage* storage, const QByteArray& output, int mode)
    : storage_(storage), output_(output), mode_(mode)
{
}

// The dump reports "Loading BlockStore ..." and "BlockStore Dump completed."
// itself and moves the engine's status line and progress.
void DumpBlockStoreThread::run()
{
    orvane::TaskContext task;
    task.line = [this](const std::string& line) { emit UpdateData(QString::fromLocal8Bit(line.data(), int(line.size()))); };
    // The blockstore dump sets no task state of its own, so a stop request it
    // saw could only be one left over from another task: it runs to the end.
    task.stopRequested = [] { return false; };

    orvane::BlockstoreDump dump(*storage_);
    const orvane::BlockstoreDump::Result result = dump.Run(output_.toStdString(), mode_, task);
    if (result == orvane::BlockstoreDump::Written)
        emit ScanCompleted(0);
    else if (result == orvane::BlockstoreDump::CannotWrite)
        emit UpdateData(QStringLiteral("Cannot write the dump: ") + QString::fromLocal8Bit(dump.errorText().c_str()));
}
