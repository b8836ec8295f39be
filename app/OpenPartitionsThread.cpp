/*
 * Lists the partitions of the disk held by the shared reader. It first stops if that disk did not
 * open, then logs any wrapper around the disk and its warnings. It then reads the table through a
 * `PartitionVolume` that can see the peer disks, emitting each problem, each record with its
 * index, and the total. `count_` also reaches the window through `workEnded()` as
 * `PartitionsRead`.
 */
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
    const orvane::ReadResult opened = reader_->diskOpened();
    // If the disk did not open, no table is read, `count_` stays 0, and `PartitionsRead` later
    // reports 0.
    if (!opened.ok()) {
        emit UpdateData(QStringLiteral("The disk inside the file cannot be read: ") + QString::fromLocal8Bit(opened.what.c_str()));
        return;
    }
    const orvane::WrappedDisk& wrapped = reader_->wrapped();
    // A plain raw disk gets no line; any other wrapper is named by its description.
    if (wrapped.wrapper() != "raw")
        emit UpdateData(QStringLiteral("The disk is read inside a %1.")
                            .arg(QString::fromUtf8(wrapped.description().c_str())));
    for (const std::string& warning : wrapped.warnings())
        emit UpdateData(QStringLiteral("Warning: ") + QString::fromUtf8(warning.c_str()));
    orvane::PartitionVolume volume(reader_->disk());
    // The peers are set before `readPartitions` so that volume groups continuing on other stored
    // disks can be followed. `peers_` stays null unless `setPeerDisks` was called.
    volume.setPeerDisks(peers_);
    std::vector<orvane::PartitionRecord> records;
    count_ = volume.readPartitions(records);
    for (const std::string& problem : volume.problems())
        emit UpdateData(QString::fromLocal8Bit(problem.c_str()));
    // The increment hint is shown only when the table had problems and the reader holds nothing
    // but changed blocks.
    if (reader_->changedBlocksOnly() && !volume.problems().empty())
        emit UpdateData(QStringLiteral("This disk is stored in an increment: the file holds only the blocks that "
                                       "changed since the point before, and the rest of the disk (the partition table "
                                       "too, unless it changed) lives in the earlier files of its chain. Open the "
                                       "backup's folder (File, Open Backup Folder\u2026) to read the disk as it stood "
                                       "at this point."));
    // Records go out in table order, and each one's position in the vector becomes its index.
    for (size_t i = 0; i < records.size(); ++i)
        emit UpdatePartitions(records[i], i);
    emit UpdateData(QStringLiteral("Partitions found: %1").arg(count_));
}
