#pragma once
// Lists one folder of the backup into tree items on a worker thread.

#include <QStandardItem>
#include <QThread>

#include "BackupStorage.h"

class OpenFolderThread : public QThread {
    Q_OBJECT
public:
    OpenFolderThread(orvane::BackupStorage* storage, uint32_t page, uint32_t bank);

signals:
    void UpdateData(QString text);
    void UpdateTreeModel(QStandardItem* item);

protected:
    void run() override;

private:
    void list();

    orvane::BackupStorage* storage_;
    uint32_t page_;
    uint32_t bank_;
    int count_ = 0;
};
