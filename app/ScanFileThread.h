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
    // The rebuilt bank table can be shown.
    void UpdateSlotsTableData();
    // How the scan ended: `outcome` is also the task's final status. After a
    // rebuild, what it holds: blockstore records, the data blocks the scan
    // found in the file and the items the tree lists (lost files when no
    // root folder could be read).
    void ScanCompleted(bool rebuilt, QString outcome);
    void RebuildCounted(quint64 records, quint64 blocksFound, int items, bool lostFilesOnly);
    // One tree item to make: a record and its orvane::app::TreeItemKind.
    void UpdateTreeModel(orvane::DirItemRecord record, int kind);

protected:
    void work() override;
    void reportLine(const QString& line) override { emit UpdateData(line); }

private:
    void finish(bool rebuilt, const QString& outcome);

    orvane::BackupStorage* storage_;
    int itemCount_ = 0;
};
