/*
 * Runs the backup's opening sequence on the worker. Each `OpeningReport` callback becomes one of
 * the thread's signals. Afterwards the thread logs root entries that were cut off and pages that
 * were skipped. For an opened, unencrypted backup it also emits the kind, point and time read from
 * the backup's summary.
 */
#include "OpenStorageThread.h"

#include "BackupSet.h"
#include "OpeningSequence.h"
#include "TreeItems.h"

OpenStorageThread::OpenStorageThread(orvane::BackupStorage* storage, const QByteArray& path)
    : TaskThread(orvane::Task::Stage::Reporting, QStringLiteral("Opening the backup")), storage_(storage), path_(path)
{
}

void OpenStorageThread::work()
{
    orvane::OpeningReport report;
    // The callbacks capture `this` and run inside `RunOpeningSequence` on the worker thread, so
    // each emit is queued to receivers living in the window's thread.
    report.line = [this](const std::string& line) { emit UpdateData(QString::fromLocal8Bit(line.data(), int(line.size()))); };
    report.volumeError = [this] { emit VolumeErrorDetected(); };
    report.failed = [this](orvane::OpeningFailure failure, const std::string& why, const std::string& next) {
        // The failure travels as an `int` so the signal carries a plain type; the window casts it
        // back to `OpeningFailure`.
        emit OpeningFailed(int(failure), QString::fromStdString(why), QString::fromStdString(next));
    };
    report.warning = [this](const std::string& text) { emit OpeningWarning(QString::fromLocal8Bit(text.c_str())); };
    report.slotsTableReady = [this] { emit UpdateSlotsTableData(); };
    report.storageTableReady = [this] { emit UpdateStorageTable(); };
    report.rootItem = [this](const orvane::DirItemRecord& record) {
        emit UpdateTreeModel(record, orvane::app::RootItem);
    };
    // The task's context is passed so that the sequence reports through this thread's own task.
    const orvane::OpeningResult result = orvane::RunOpeningSequence(*storage_, path_.toStdString(), report, ownTask().Context());
    entryCount_ = result.entryCount;
    // If 300 root entries were found and 256 kept, this logs "44 of 300 root entries not shown."
    if (result.entriesFound > uint64_t(result.entryCount))
        emit UpdateData(QStringLiteral("%1 of %2 root entries not shown.")
                            .arg(result.entriesFound - uint64_t(result.entryCount))
                            .arg(result.entriesFound));
    if (!result.rootOutcome.ok())
        emit UpdateData(orvane::app::SkippedPagesLine(result.rootOutcome));
    // The summary is read only after a full opening, and never for an encrypted backup.
    if (result.outcome == orvane::OpeningOutcome::Opened && !storage_->Encrypted())
        sayWhatTheBackupIs();
}

// Full or increment, its point and time, from the backup's own summary.xml.
void OpenStorageThread::sayWhatTheBackupIs()
{
    orvane::BackupSummary summary;
    std::string why;
    // An unreadable summary ends the method quietly: `why` is dropped and `BackupKindRead` is not
    // emitted.
    if (!orvane::BackupSet::ReadSummary(*storage_, summary, why))
        return;
    const bool increment = summary.pointType == orvane::BackupSummary::PointType::Increment;
    emit BackupKindRead(increment, QString::fromUtf8(summary.PointTypeText().c_str()), quint64(summary.pointNumber),
                        QString::fromUtf8(summary.pointCreatedUtc.c_str()));
}
