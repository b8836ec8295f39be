#pragma once
// Submits the open backup to the remote analysis service on a worker thread
// (AnalysisUpload does the work): its steps and its outcome arrive as log
// lines, its progress and status line through the facade while the upload
// runs (task state 5). The stop command ends the upload through the facade.

#include <QByteArray>
#include <QString>
#include <QThread>

#include "BackupStorage.h"

class UploadDataThread : public QThread {
    Q_OBJECT
public:
    // `path` in the local 8-bit encoding: the backup the facade has open.
    UploadDataThread(const QByteArray& path, orvane::BackupStorage* storage);

signals:
    void UpdateData(QString text);

protected:
    void run() override;

private:
    void upload();

    QByteArray path_;
    orvane::BackupStorage* storage_;
};
