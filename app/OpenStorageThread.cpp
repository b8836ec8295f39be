#include "OpenStorageThread.h"

#include "EngineTask.h"
#include "OpeningSequence.h"
#include "TreeItems.h"
#include "WorkerGuard.h"

OpenStorageThread::OpenStorageThread(orvane::BackupStorage* storage, const QByteArray& path)
    : storage_(storage), path_(path)
{
}

void OpenStorageThread::run()
{
    orvane::app::RunGuarded(QStringLiteral("Opening the backup"), [this] { open(); },
                            [this](const QString& line) { emit UpdateData(line); });
}

void OpenStorageThread::open()
{
    orvane::EngineTask task(storage_->TaskControl());
    orvane::OpeningReport report;
    report.line = [this](const std::string& line) { emit UpdateData(QString::fromLocal8Bit(line.data(), int(line.size()))); };
    report.volumeError = [this] { emit VolumeErrorDetected(); };
    report.failed = [this](orvane::OpeningFailure failure, const std::string& why, const std::string& next) {
        emit OpeningFailed(int(failure), QString::fromStdString(why), QString::fromStdString(next));
    };
    report.warning = [this](const std::string& text) { emit OpeningWarning(QString::fromLocal8Bit(text.c_str())); };
    report.slotsTableReady = [this] { emit UpdateSlotsTableData(); };
    report.storageTableReady = [this] { emit UpdateStorageTable(); };
    report.rootItem = [this](const orvane::veeam_dir_item_record& record) {
        emit UpdateTreeModel(record, orvane::app::RootItem);
    };
    const orvane::OpeningResult result = orvane::RunOpeningSequence(*storage_, path_.toStdString(), report, task.Context());
    entryCount_ = result.entryCount;
    if (result.entriesFound > uint64_t(result.entryCount))
        emit UpdateData(QStringLiteral("%1 of %2 root entries not shown.")
                            .arg(result.entriesFound - uint64_t(result.entryCount))
                            .arg(result.entriesFound));
    if (!result.rootOutcome.ok())
        emit UpdateData(orvane::app::SkippedPagesLine(result.rootOutcome));
}
