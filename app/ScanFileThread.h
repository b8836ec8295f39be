#pragma once
// Salvages a damaged backup on a worker thread: the whole-file scan, then the
// rebuild of the bank table and the blockstore, reported as log lines, table
// refreshes and one tree item per item of the rebuilt root folder (or per lost
// file when no root folder can be read). It runs as a task (stage Running):
// the stop command ends the scan early and the rebuild uses what it found.

#include <QString>

#include "BackupStorage.h"
#include "DirItemMetaType.h"
#include "TaskThread.h"

class ScanFileThread : public TaskThread {
    Q_OBJECT
public:
    explicit ScanFileThread(orvane::BackupStorage* storage);

signals:
    void UpdateData(QString text);
    void UpdateStorageTable();
    void UpdateSlotsTableData();
    // False when the file shows no container structure or the rebuild found nothing; true after a rebuild.
    void ScanCompleted(bool rebuilt);
    // One tree item to make: a record and its orvane::app::TreeItemKind.
    void UpdateTreeModel(orvane::DirItemRecord record, int kind);

protected:
    void work() override;
    void reportLine(const QString& line) override { emit UpdateData(line); }

private:

    orvane::BackupStorage* storage_;
    int itemCount_ = 0;
};
