#include "OpenPartitionsThread.h"

#include <vector>

#include "ExplorerTreeItem.h"
#include "PartitionVolume.h"

OpenPartitionsThread::OpenPartitionsThread(std::shared_ptr<const orvane::StoredFileReader> reader)
    : TaskThread(orvane::Task::Stage::Reporting, QStringLiteral("Reading the partition table")),
      reader_(std::move(reader))
{
}

void OpenPartitionsThread::work()
{
    orvane::PartitionVolume volume(*reader_);
    volume.setPeerDisks(peers_);
    std::vector<orvane::PartitionRecord> records;
    count_ = volume.readPartitions(records);
    for (const std::string& problem : volume.problems())
        emit UpdateData(QString::fromLocal8Bit(problem.c_str()));
    for (size_t i = 0; i < records.size(); ++i)
        emit UpdatePartitions(records[i], i);
    emit UpdateData(QStringLiteral("Partitions found: %1").arg(count_));
}
