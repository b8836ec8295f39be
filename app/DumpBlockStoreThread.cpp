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
// shows; a dump that wrote nothing says why here. The stop command and the window's closing end it between blocks.
void DumpBlockStoreThread::work()
{
    orvane::BlockstoreDump dump(*storage_);
    const orvane::PartialFile file(output_.toStdString());
    const orvane::BlockstoreDump::Result result = dump.Run(file.WritingPath(), mode_, ownTask().Context());
    settleSavedFile(file, result == orvane::BlockstoreDump::Written || result == orvane::BlockstoreDump::Damaged);
    for (const std::string& problem : dump.outcome().problems) {
        ownTask().AddProblem(problem);
        emit UpdateData(QStringLiteral("Written as zeros: ") + QString::fromLocal8Bit(problem.c_str()));
    }
    if (result == orvane::BlockstoreDump::NothingToDump)
        notWritten(mode_ == orvane::BlockstoreDump::RebuiltSequence
                       ? QStringLiteral("Nothing dumped: there is no rebuilt blockstore; scan the file first.")
                       : QStringLiteral("Nothing dumped: the blockstore lists no blocks."));
    else if (result == orvane::BlockstoreDump::CannotWrite)
        notWritten(QStringLiteral("Dump failed: cannot write the dump: ") + QString::fromLocal8Bit(dump.errorText().c_str()));
}

void DumpBlockStoreThread::notWritten(const QString& why)
{
    ownTask().SetStatus(why.toLocal8Bit().toStdString());
    emit UpdateData(why);
    emit NotWritten(why);
}
