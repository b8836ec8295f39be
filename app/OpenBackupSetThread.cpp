/*
 * Runs on a worker thread. It loads the folder into the shared set, lists the machine files of
 * every restore point into the shared map, then reports the counts. Each path through work ends
 * with one SetRead: an error text on failure or stop, or an empty text on success.
 */
#include "OpenBackupSetThread.h"

#include "CountedNoun.h"
#include "TreeItems.h"

OpenBackupSetThread::OpenBackupSetThread(std::shared_ptr<orvane::BackupSet> set, std::shared_ptr<MachineFiles> files,
                                         QString folder)
    : TaskThread(orvane::Task::Stage::Reporting, QStringLiteral("Reading the backup folder")),
      set_(std::move(set)), files_(std::move(files)), folder_(std::move(folder))
{
}

void OpenBackupSetThread::work()
{
    emit UpdateData(QStringLiteral("Opening Backup Folder %1").arg(folder_));
    ownTask().SetStatus("Reading the files of " + folder_.toStdString());
    std::string error;
    // The folder is passed as a one-element list in the local 8-bit encoding; on failure the
    // loader's error text is what SetRead carries.
    if (!set_->Load({folder_.toLocal8Bit().toStdString()}, error)) {
        emit SetRead(QString::fromLocal8Bit(error.c_str()));
        return;
    }
    listMachineFiles();
    // A stop during listing makes the whole read count as failed, even though the set itself
    // loaded.
    if (stopRequested()) {
        emit SetRead(QStringLiteral("The folder's read was stopped."));
        return;
    }
    // Points are summed across chains: chains of 3 and 2 points report 5 restore points and 2
    // chains.
    size_t points = 0;
    for (const orvane::PointChain& chain : set_->Chains())
        points += chain.points.size();
    const QString read = QStringLiteral("%1 read; restore points: %2, chains: %3.")
                             .arg(CountedNoun(set_->Entries().size(), QStringLiteral("file"), QStringLiteral("files")))
                             .arg(points)
                             .arg(set_->Chains().size());
    ownTask().SetStatus(read.toStdString());
    emit UpdateData(read);
    emit SetRead(QString());
}

void OpenBackupSetThread::listMachineFiles()
{
    for (const orvane::PointChain& chain : set_->Chains())
        for (const orvane::RestorePoint& point : chain.points) {
            // The stop flag is checked before each point, so a stop takes effect between listings,
            // not inside one.
            if (stopRequested())
                return;
            orvane::FolderListing listing;
            std::string error;
            if (!set_->ListMachineFiles(point, listing, error)) {
                emit UpdateData(QString::fromLocal8Bit(error.c_str()));
                // A point whose listing fails gets no entry in the map, and the remaining points
                // are still listed.
                continue;
            }
            // A listing with skipped pages is still kept under the point's own entry, with a line
            // about what was skipped.
            if (!listing.outcome.ok())
                emit UpdateData(orvane::app::SkippedPagesLine(listing.outcome));
            (*files_)[point.entry] = std::move(listing);
        }
}
