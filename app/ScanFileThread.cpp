#include "ScanFileThread.h"

#include "BlockstoreRebuild.h"
#include "EngineTask.h"
#include "MetadataScan.h"
#include "TreeItems.h"
#include "WorkerGuard.h"

ScanFileThread::ScanFileThread(orvane::BackupStorage* storage) : storage_(storage)
{
}

void ScanFileThread::run()
{
    orvane::app::RunGuarded(QStringLiteral("Scanning the backup"), [this] { scan(); },
                            [this](const QString& line) { emit UpdateData(line); });
}

void ScanFileThread::scan()
{
    itemCount_ = 0;
    emit UpdateData(QStringLiteral("Scanning Volume for Lost Data ..."));
    orvane::RebuildResult rebuilt;
    {
        orvane::EngineTask task(storage_->TaskControl(), orvane::TASK_RUNNING, [this](const std::string& line) {
            emit UpdateData(QString::fromLocal8Bit(line.data(), int(line.size())));
        });
        if (orvane::ScanContainer(*storage_, task.Context()) == orvane::RESULT_OK) {
            orvane::ScanRecordList records;
            orvane::LoadScanRecords(*storage_, records);
            // A stop ends the scan early; the rebuild goes on with the records found so far.
            orvane::TaskContext rebuildTask = task.Context();
            rebuildTask.stopRequested = [] { return false; };
            rebuilt = orvane::RebuildFromScan(*storage_, records, rebuildTask);
        } else {
            rebuilt.code = orvane::RESULT_INCONSISTENT_FILE;
        }
    }
    emit UpdateData(QStringLiteral("Volume analysis completed."));
    if (rebuilt.code != orvane::REBUILD_DONE) {
        if (!rebuilt.reason.empty())
            emit UpdateData(QString::fromLocal8Bit(rebuilt.reason.c_str()));
        emit ScanCompleted(orvane::RESULT_INCONSISTENT_FILE);
        return;
    }
    emit UpdateData(QStringLiteral("Volume analysis completed."));
    // The verdict the window shows counts the rebuilt blockstore's blocks past
    // the end of the file: counted here, not on the window's thread.
    storage_->RecountBlocksPastEnd();
    // Without a bank the window would offer the analysis again: it has just run.
    if (storage_->GetBankCount() > 0)
        emit UpdateSlotsTableData();
    for (const orvane::RebuiltItem& item : orvane::ListRebuiltItems(rebuilt)) {
        emit UpdateTreeModel(item.record, item.lost ? orvane::app::LostFileItem : orvane::app::RebuiltRootItem);
        ++itemCount_;
    }
    emit UpdateStorageTable();
    emit ScanCompleted(0);
}
