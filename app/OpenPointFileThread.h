#pragma once
// Opens a stored disk as it stood at a restore point on a worker thread: the
// block lists of the chain's files are read (stage Compiling: the disk is not
// read meanwhile) and the point's source handed to the explorer's reader,
// which keeps the backup set while it reads through it. The chain's missing
// pieces and the blocks no file of it holds are said in the log.

#include <QString>
#include <memory>
#include <string>

#include "BackupSet.h"
#include "StoredFileReader.h"
#include "TaskThread.h"

class OpenPointFileThread : public TaskThread {
    Q_OBJECT
public:
    // `point` is a point of `set`; `setName` names the folder in messages.
    OpenPointFileThread(std::shared_ptr<orvane::StoredFileReader> reader, std::shared_ptr<const orvane::BackupSet> set,
                        const orvane::RestorePoint* point, std::string path, std::string setName);

signals:
    void UpdateData(QString text);
    // The reader reads the disk at the point; the chain holds `held` of its blocks.
    void PointFileOpened(quint64 held);

protected:
    void work() override;
    void reportLine(const QString& line) override { emit UpdateData(line); }

private:
    std::shared_ptr<orvane::StoredFileReader> reader_;
    std::shared_ptr<const orvane::BackupSet> set_;
    const orvane::RestorePoint* point_;
    std::string path_;
    std::string setName_;
};
