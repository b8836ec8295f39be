#pragma once
// Checks a file, or every file below a folder, of a partition on a worker
// thread: every byte is read and each extent the disk cannot deliver is a
// chain error line. It runs as a task (stage Running while mounting,
// FileCheck while reading; the stop command ends it) whose status text and
// progress the windows show, for a stored disk and a local image alike.

#include <QString>
#include <memory>

#include "BackupStorage.h"
#include "LvmPeerDisks.h"
#include "StoredFileReader.h"
#include "TaskThread.h"

class CheckFileThread : public TaskThread {
    Q_OBJECT
public:
    CheckFileThread(std::shared_ptr<const orvane::StoredFileReader> reader, uint64_t partitionLba, uint16_t typeCode,
                    uint64_t node);

    // The disks stored beside this one, where its volume groups may continue.
    void setPeerDisks(std::shared_ptr<orvane::LvmPeerDisks> peers) { peers_ = std::move(peers); }

signals:
    void UpdateLog(QString text);
    void UpdateCurrentFile(QString text);

protected:
    void work() override;
    void reportLine(const QString& line) override { emit UpdateLog(line); }
    void workEnded() override { emit UpdateCurrentFile(QStringLiteral("Completed.")); }

private:
    std::shared_ptr<const orvane::StoredFileReader> reader_;
    std::shared_ptr<orvane::LvmPeerDisks> peers_;
    uint64_t partitionLba_;
    uint16_t typeCode_;
    uint64_t node_;
};
