#pragma once
// Submits the open backup to the remote analysis service on a worker thread
// (AnalysisUpload does the work): its steps and its outcome arrive as log
// lines, its progress and status line are its task's (stage Uploading): the
// stop command ends it through the task as it ends every other.

#include <QByteArray>
#include <QString>

#include "BackupStorage.h"
#include "TaskThread.h"

class UploadDataThread : public TaskThread {
    Q_OBJECT
public:
    // `path` in the local 8-bit encoding: the backup the facade has open.
    UploadDataThread(const QByteArray& path, orvane::BackupStorage* storage);

signals:
    void UpdateData(QString text);
    // The upload did not happen or did not complete: the outcome line.
    void Failed(QString outcome);

protected:
    void work() override;
    void reportLine(const QString& line) override { emit UpdateData(line); }

private:

    QByteArray path_;
    orvane::BackupStorage* storage_;
};
