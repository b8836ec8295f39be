#pragma once
// Makes the blockstore table's rows off the window's thread: the rows of the
// cache file, read as they are shown (a large blockstore is tens of megabytes
// of records, more than is worth copying), or a copy of the records when the
// engine holds them in memory because no cache could be written. The records
// are counted by compression first, one chunk at a time, and the table comes
// with its counts.

#include <memory>

#include "BackupStorage.h"
#include "BlockRecordRows.h"
#include "TaskThread.h"

using BlockRecordRowsPtr = std::shared_ptr<const BlockRecordRows>;
Q_DECLARE_METATYPE(BlockRecordRowsPtr)

class LoadBlockstoreThread : public TaskThread {
    Q_OBJECT
public:
    explicit LoadBlockstoreThread(orvane::BackupStorage* storage);

signals:
    void UpdateData(QString text);
    // `compressionCounts`: "LZ4 2, plain 1", or "none".
    void Loaded(BlockRecordRowsPtr rows, quint64 count, QString compressionCounts);

protected:
    void work() override;
    void reportLine(const QString& line) override { emit UpdateData(line); }

private:
    orvane::BackupStorage* storage_;
};
