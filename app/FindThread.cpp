/*
 * Searches one partition for names on a worker. work mounts its own volume over the reader's disk
 * and walks a NodeTree from the root with NodeFinder, under the task's context and limit. It then
 * logs each problem and a summary before handing the shared result over.
 */
#include "FindThread.h"

#include "PartitionVolume.h"

FindThread::FindThread(std::shared_ptr<const orvane::StoredFileReader> reader, uint64_t partitionLba, uint16_t typeCode,
                       QString pattern, size_t limit)
    : TaskThread(orvane::Task::Stage::Reporting, QStringLiteral("Searching the partition")),
      reader_(std::move(reader)), partitionLba_(partitionLba), typeCode_(typeCode), pattern_(std::move(pattern)),
      limit_(limit)
{
    // Registered once per process, so the shared result can travel through FindCompleted's queued
    // connection.
    static const int id = qRegisterMetaType<std::shared_ptr<const orvane::FindResult>>();
    (void)id;
    ownTask().SetStatus(QStringLiteral("Searching for %1 ...").arg(pattern_).toLocal8Bit().toStdString());
}

void FindThread::work()
{
    orvane::PartitionVolume volume(reader_->disk());
    volume.setPeerDisks(peers_);
    const orvane::ReadResult mount = volume.mount(partitionLba_, typeCode_);
    if (!mount.ok()) {
        const QString why = QString::fromLocal8Bit(mount.what.c_str());
        emit UpdateData(QStringLiteral("Cannot open the partition at LBA %1: %2").arg(partitionLba_).arg(why));
        ownTask().SetStatus("The partition cannot be opened.");
        // A null result with root 0 tells the receiver that the search never ran.
        emit FindCompleted(nullptr, 0);
        return;
    }
    orvane::NodeTree tree(*volume.volume());
    orvane::NodeFinder finder(tree);
    auto result = std::make_shared<orvane::FindResult>(
        finder.Find(tree.rootNode(), orvane::NamePattern(pattern_.toStdString()), ownTask().Context(), limit_));
    for (const std::string& problem : result->problems)
        emit UpdateData(QString::fromUtf8(problem.data(), int(problem.size())));
    emit UpdateData(QStringLiteral("Find %1: %2").arg(pattern_, QString::fromStdString(result->Summary())));
    // Sent last, after every log line, with the root node the search started from.
    emit FindCompleted(result, tree.rootNode());
}
