#pragma once
// Loads the blockstore records for the table off the window's thread: a large
// blockstore is tens of megabytes of records.

#include <QThread>
#include <memory>

#include "BackupStorage.h"
#include "BlockRecordList.h"

using BlockRecordListPtr = std::shared_ptr<const orvane::BlockRecordList>;
Q_DECLARE_METATYPE(BlockRecordListPtr)

class LoadBlockstoreThread : public QThread {
    Q_OBJECT
public:
    explicit LoadBlockstoreThread(orvane::BackupStorage* storage);

signals:
    void UpdateData(QString text);
    void Loaded(BlockRecordListPtr records, quint64 count);

protected:
    void run() override;

private:
    orvane::BackupStorage* storage_;
};
