#pragma once
// Loads the blockstore records for the table off the window's thread, and
// counts them by compression there: a large blockstore is tens of megabytes
// of records, more than the window's thread may spend a frame on.

#include <memory>

#include "BackupStorage.h"
#include "BlockRecordList.h"
#include "TaskThread.h"

using BlockRecordListPtr = std::shared_ptr<const orvane::BlockRecordList>;
Q_DECLARE_METATYPE(BlockRecordListPtr)

class LoadBlockstoreThread : public TaskThread {
    Q_OBJECT
public:
    explicit LoadBlockstoreThread(orvane::BackupStorage* storage);

signals:
    void UpdateData(QString text);
    // `compressionCounts`: "LZ4 2, plain 1", or "none".
    void Loaded(BlockRecordListPtr records, quint64 count, QString compressionCounts);

protected:
    void work() override;
    void reportLine(const QString& line) override { emit UpdateData(line); }

private:
    orvane::BackupStorage* storage_;
};
