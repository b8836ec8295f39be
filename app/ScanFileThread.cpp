/*
 * Runs the scan and rebuild on a worker thread. ScanContainer reads the file with the task's
 * context; only when it reports a container are the scan records loaded and RebuildFromScan run. A
 * rebuild that is not Done ends with a failure summary. A finished one recounts the blocks past
 * the end, signals the bank table, one tree item per rebuilt item, the blockstore table and the
 * counts, in that order. finish sets the final status and progress and emits the outcome as a log
 * line and as ScanCompleted.
 */
#include "ScanFileThread.h"

#include "BlockstoreRebuild.h"
#include "CountedNoun.h"
#include "MetadataScan.h"
#include "TreeItems.h"

ScanFileThread::ScanFileThread(orvane::BackupStorage* storage)
    : TaskThread(orvane::Task::Stage::Running, QStringLiteral("Scanning the backup")), storage_(storage)
{
    // The engine's own progress lines reach the log through the task context, set here so they are
    // in place before work starts.
    ownTask().Context().line = [this](const std::string& line) {
        emit UpdateData(QString::fromLocal8Bit(line.data(), int(line.size())));
    };
}

void ScanFileThread::work()
{
    // Reset so that a second run counts its items from zero.
    itemCount_ = 0;
    emit UpdateData(QStringLiteral("Scanning Volume for Lost Data ..."));
    orvane::RebuildResult rebuilt;
    if (orvane::ScanContainer(*storage_, ownTask().Context()) == orvane::ScanOutcome::Container) {
        orvane::ScanRecordList records;
        orvane::LoadScanRecords(*storage_, records);
        // A stop ends the scan early; the rebuild goes on with the records found so far.
        orvane::TaskContext rebuildTask = ownTask().Context();
        // The rebuild runs on a copy of the context whose stop check always answers no, so a stop
        // reaches only the scan.
        rebuildTask.stopRequested = [] { return false; };
        rebuilt = orvane::RebuildFromScan(*storage_, records, rebuildTask);
    } else {
        rebuilt.outcome = orvane::RebuildOutcome::NoContainer;
    }
    emit UpdateData(QStringLiteral("Volume analysis completed."));
    if (rebuilt.outcome != orvane::RebuildOutcome::Done) {
        const QString why = QString::fromLocal8Bit(rebuilt.reason.c_str());
        // With no reason given the file is judged to hold no backup structure; otherwise the
        // reason is quoted.
        finish(false, why.isEmpty() ? QStringLiteral("Scan completed: no Veeam backup structure was found in the file.")
                                    : QStringLiteral("Scan completed: nothing was rebuilt (%1).").arg(why));
        return;
    }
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
    // The scan's counter of compressed blocks found in the file, read once the scan has ended.
    const quint64 found = storage_->GetScanCounters().compressedBlocks.load();
    emit RebuildCounted(rebuilt.blockstoreCount, found, itemCount_, rebuilt.virtualRoot);
    // virtualRoot picks the lost-files wording, matching the lostFilesOnly flag sent with
    // RebuildCounted.
    finish(true, QStringLiteral("Scan completed: rebuilt %1; the tree lists %2.")
                     .arg(CountedNoun(rebuilt.blockstoreCount, QStringLiteral("blockstore record"),
                                      QStringLiteral("blockstore records")))
                     .arg(rebuilt.virtualRoot
                              ? CountedNoun(quint64(itemCount_), QStringLiteral("lost file"), QStringLiteral("lost files"))
                              : CountedNoun(quint64(itemCount_), QStringLiteral("item of the root folder"),
                                            QStringLiteral("items of the root folder"))));
}

void ScanFileThread::finish(bool rebuilt, const QString& outcome)
{
    ownTask().SetStatus(outcome.toLocal8Bit().toStdString());
    ownTask().SetProgress(100);
    emit UpdateData(outcome);
    emit ScanCompleted(rebuilt, outcome);
}
