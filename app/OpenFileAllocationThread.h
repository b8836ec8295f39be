#pragma once
// Compiles a stored file's allocation list on a worker thread and hands a copy
// to a StoredFileReader. The two compile failures reach the window as
// FileAllocationError(result); the window shows the box (the worker never
// creates a widget).

#include <QString>

#include "AllocationOutcomeMetaType.h"
#include "BackupStorage.h"
#include "StoredFileReader.h"
#include "TaskThread.h"
#include "DirItemRecord.h"

class OpenFileAllocationThread : public TaskThread {
    Q_OBJECT
public:
    // The record is copied: the tree item it came from may go while the compile runs.
    OpenFileAllocationThread(orvane::BackupStorage* storage, orvane::StoredFileReader* reader,
                             const orvane::DirItemRecord& item);

    // The box a failed compile shows: title and text for an inconsistent file
    // and for one without tables (empty text for records available, which
    // shows nothing).
    static QString ErrorTitle();
    static QString ErrorText(orvane::AllocationOutcome result);

signals:
    void UpdateData(QString text);
    void UpdateFileTable();
    // InconsistentFile or NoTables, after the task's status text says which.
    void FileAllocationError(orvane::AllocationOutcome result);

protected:
    void work() override;
    void reportLine(const QString& line) override { emit UpdateData(line); }

private:
    orvane::BackupStorage* storage_;
    orvane::StoredFileReader* reader_;
    orvane::DirItemRecord item_;
};
