#pragma once
// Lists a disk's partitions on a worker thread: one record per partition, in
// the table's order, and a log line for each part of the table that could
// not be read. Records travel rather than tree items, so that a listing that
// arrives after its explorer closed leaves nothing behind.

#include <memory>

#include "ExplorerTreeItem.h"
#include "LvmPeerDisks.h"
#include "StoredFileReader.h"
#include "TaskThread.h"

class OpenPartitionsThread : public TaskThread {
    Q_OBJECT
public:
    // The reader is shared so that it outlives the read whatever the window does.
    explicit OpenPartitionsThread(std::shared_ptr<const orvane::StoredFileReader> reader);

    // The disks stored beside this one, where its volume groups may continue.
    void setPeerDisks(std::shared_ptr<orvane::LvmPeerDisks> peers) { peers_ = std::move(peers); }

signals:
    // Partition `index` of the table.
    void UpdatePartitions(orvane::PartitionRecord record, quint64 index);
    void UpdateData(QString text);
    // After the last item: how many partitions the table lists.
    void PartitionsRead(int count);

protected:
    void work() override;
    void reportLine(const QString& line) override { emit UpdateData(line); }
    void workEnded() override { emit PartitionsRead(count_); }

private:
    std::shared_ptr<const orvane::StoredFileReader> reader_;
    std::shared_ptr<orvane::LvmPeerDisks> peers_;
    int count_ = 0;
};
