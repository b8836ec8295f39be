#pragma once
// Reads a backup folder as a backup set on a worker thread: every file of it
// opened and its summary read, the files grouped into chains of restore
// points, and each point's machine files listed as they stood. A task that
// only reports; the set and the listings are the window's once the worker
// has said they are read.

#include <QString>
#include <map>
#include <memory>

#include "BackupSet.h"
#include "TaskThread.h"

class OpenBackupSetThread : public TaskThread {
    Q_OBJECT
public:
    // The machine's files of each point, by the set entry of the point's own file.
    using MachineFiles = std::map<size_t, orvane::FolderListing>;

    OpenBackupSetThread(std::shared_ptr<orvane::BackupSet> set, std::shared_ptr<MachineFiles> files, QString folder);

signals:
    void UpdateData(QString text);
    // The last the worker does with the set: `error` is empty when the folder was read.
    void SetRead(QString error);

protected:
    void work() override;
    void reportLine(const QString& line) override { emit UpdateData(line); }

private:
    void listMachineFiles();

    std::shared_ptr<orvane::BackupSet> set_;
    std::shared_ptr<MachineFiles> files_;
    QString folder_;
};
