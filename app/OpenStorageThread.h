#pragma once
// Opens a container on a worker thread: the opening sequence, reported as log
// lines, table refresh signals and one tree item per root entry. It is a task
// that only reports: the stop command does not reach it.

#include <QByteArray>

#include "BackupStorage.h"
#include "DirItemMetaType.h"
#include "TaskThread.h"

class OpenStorageThread : public TaskThread {
    Q_OBJECT
public:
    OpenStorageThread(orvane::BackupStorage* storage, const QByteArray& path);

signals:
    void UpdateData(QString text);
    void UpdateStorageTable();
    void UpdateSlotsTableData();
    void VolumeErrorDetected();
    // Before VolumeErrorDetected: why the file cannot be used and what to do
    // next; `failure` is an orvane::OpeningFailure.
    void OpeningFailed(int failure, QString why, QString next);
    // What the container says of itself that its data does not bear out.
    void OpeningWarning(QString text);
    // One tree item to make: a record and its orvane::app::TreeItemKind.
    void UpdateTreeModel(orvane::DirItemRecord record, int kind);
    // After the opening, what the backup's summary says it is: its point's
    // type ("full", "increment (partial)" ...), number and time (UTC).
    void BackupKindRead(bool increment, QString type, quint64 point, QString createdUtc);

protected:
    void work() override;
    void reportLine(const QString& line) override { emit UpdateData(line); }

private:
    void sayWhatTheBackupIs();

    orvane::BackupStorage* storage_;
    QByteArray path_;
    int entryCount_ = 0;
};
