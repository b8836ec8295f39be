#pragma once
// Lists one folder of the backup into tree items on a worker thread (a task
// that only reports).

#include "TaskThread.h"

#include "BackupStorage.h"
#include "DirItemMetaType.h"

class OpenFolderThread : public TaskThread {
    Q_OBJECT
public:
    OpenFolderThread(orvane::BackupStorage* storage, uint32_t page, uint32_t bank);

signals:
    void UpdateData(QString text);
    // One tree item to make: a record and its orvane::app::TreeItemKind.
    void UpdateTreeModel(orvane::DirItemRecord record, int kind);

protected:
    void work() override;
    void reportLine(const QString& line) override { emit UpdateData(line); }

private:

    orvane::BackupStorage* storage_;
    uint32_t page_;
    uint32_t bank_;
    int count_ = 0;
};
