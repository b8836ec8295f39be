#include "ScanFileThread.h"

#include "BlockstoreRebuild.h"
#include "MetadataScan.h"
#include "TreeItems.h"

ScanFileThread::ScanFileThread(orvane::BackupStorage* storage)
    : TaskThread(orvane::Task::Stage::Running, QStringLiteral("Scanning the backup")), storage_(storage)
{
    ownTask().Context().line = [this](const std::string& line) {
        emit UpdateData(QString::fromLocal8Bit(line.data(), int(line.size())));
    };
}

void ScanFileThread::work()
{
    itemCount_ = 0;
    emit UpdateData(QStringLiteral("Scanning Volume for Lost Data ..."));
    orvane::RebuildResult rebuilt;
    if (orvane::ScanContainer(*storage_, ownTask().Context()) == orvane::ScanOutcome::Container) {
        orvane::ScanRecordList records;
        orvane::LoadScanRecords(*storage_, records);
        // A stop ends the scan early; the rebuild goes on with the records found so far.
        orvane::TaskContext rebuildTask = ownTask().Context();
        rebuildTask.stopRequested = [] { return false; };
        rebuilt = orvane::RebuildFromScan(*storage_, records, rebuildTask);
    } else {
        rebuilt.outcome = orvane::RebuildOutcome::NoContainer;
    }
    emit UpdateData(QStringLiteral("Volume analysis completed."));
    if (rebuilt.outcome != orvane::RebuildOutcome::Done) {
        if (!rebuilt.reason.empty())
            emit UpdateData(QString::fromLocal8Bit(rebuilt.reason.c_str()));
        emit ScanCompleted(false);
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
    emit ScanCompleted(true);
}
