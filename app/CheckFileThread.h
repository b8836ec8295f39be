#pragma once
// Checks a file, or every file below a folder, of a partition on a worker
// thread: every byte is read and each extent the disk cannot deliver is a
// chain error line. On a stored disk the check is the backup's task (state 1
// while mounting, 4 while reading; the stop command ends it) and reports
// through the backup's status text and progress; on a local image, which has
// no backup, it reports through signals of its own and stops on an
// interruption request.

#include <QString>
#include <QThread>
#include <functional>
#include <memory>

#include "BackupStorage.h"
#include "StoredFileReader.h"
#include "TaskContext.h"

class CheckFileThread : public QThread {
    Q_OBJECT
public:
    // `storage` is null for a local image.
    CheckFileThread(orvane::BackupStorage* storage, std::shared_ptr<const orvane::StoredFileReader> reader,
                    uint64_t partitionLba, uint16_t typeCode, uint64_t node);

signals:
    void UpdateLog(QString text);
    void UpdateCurrentFile(QString text);
    // Local images only: the status text and progress the backup's task would hold.
    void UpdateStatus(QString text);
    void UpdateProgress(int percent);

protected:
    void run() override;

private:
    void check();
    void checkWith(orvane::TaskContext& task, const std::function<void()>& mounted);
    orvane::TaskContext ownTask();

    orvane::BackupStorage* storage_;
    std::shared_ptr<const orvane::StoredFileReader> reader_;
    uint64_t partitionLba_;
    uint16_t typeCode_;
    uint64_t node_;
    int lastPercent_ = -1;
};
