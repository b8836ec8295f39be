#pragma once
// Opens a container on a worker thread: the opening sequence, reported as log
// lines, table refresh signals and one tree item per root entry.

#include <QByteArray>
#include <QThread>

#include "BackupStorage.h"
#include "DirItemMetaType.h"

class OpenStorageThread : public QThread {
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
    void UpdateTreeModel(orvane::veeam_dir_item_record record, int kind);

protected:
    void run() override;

private:
    void open();

    orvane::BackupStorage* storage_;
    QByteArray path_;
    int entryCount_ = 0;
};
