#pragma once
// Reads a backup folder as a backup set on a worker thread: every file of it
// opened and its summary read, the files grouped into chains of restore
// points. A task that only reports; the set is the window's once the worker
// has said it is read.

#include <QString>
#include <memory>

#include "BackupSet.h"
#include "TaskThread.h"

class OpenBackupSetThread : public TaskThread {
    Q_OBJECT
public:
    OpenBackupSetThread(std::shared_ptr<orvane::BackupSet> set, QString folder);

signals:
    void UpdateData(QString text);
    // The last the worker does with the set: `error` is empty when the folder was read.
    void SetRead(QString error);

protected:
    void work() override;
    void reportLine(const QString& line) override { emit UpdateData(line); }

private:
    std::shared_ptr<orvane::BackupSet> set_;
    QString folder_;
};
