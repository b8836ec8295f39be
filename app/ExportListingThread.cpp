/*
 * Mounts the target partition on a volume of its own, walks its node tree from the chosen folder
 * or from the root, and writes the CSV through ListingExport, logging each problem as a line.
 * finish sets the task's status, logs the summary and emits ExportCompleted once per run, whether
 * the mount failed or the file was written.
 */
#include "ExportListingThread.h"

#include "ListingExport.h"
#include "PartitionVolume.h"

ExportListingThread::ExportListingThread(std::shared_ptr<const orvane::StoredFileReader> reader, Target target)
    : TaskThread(orvane::Task::Stage::Reporting, QStringLiteral("Exporting the listing")),
      reader_(std::move(reader)), target_(std::move(target))
{
    // Set at construction, so the task shows a status before work starts.
    ownTask().SetStatus("Exporting the listing ...");
}

void ExportListingThread::finish(bool complete, const QString& summary)
{
    ownTask().SetStatus(complete ? "Completed." : "Completed with problems.");
    emit UpdateData(summary);
    emit ExportCompleted(complete, summary);
}

void ExportListingThread::work()
{
    orvane::PartitionVolume volume(reader_->disk());
    // The peers go in before the mount, so the mount can find volume groups continuing on them.
    volume.setPeerDisks(peers_);
    const orvane::ReadResult mount = volume.mount(target_.partitionLba, target_.typeCode);
    if (!mount.ok()) {
        finish(false, QStringLiteral("Nothing exported: the partition cannot be opened (%1).")
                          .arg(QString::fromLocal8Bit(mount.what.c_str())));
        return;
    }
    orvane::NodeTree tree(*volume.volume());
    // A whole-partition export ignores target_.folder and starts at the root.
    const uint64_t folder = target_.wholePartition ? tree.rootNode() : target_.folder;
    const orvane::ExportResult result = orvane::ListingExport::WriteFile(
        tree, folder, target_.wholePartition, target_.destination.toStdString(), ownTask().Context());
    for (const std::string& problem : result.problems)
        emit UpdateData(QString::fromUtf8(problem.data(), int(problem.size())));
    const QString destination = QString::fromLocal8Bit(target_.destination);
    // A write error replaces the summary; `complete` still comes from the result.
    const QString summary = result.writeError.empty()
        ? QStringLiteral("Listing exported to %1: %2.").arg(destination, QString::fromStdString(result.Summary()))
        : QStringLiteral("The listing could not be written: %1.").arg(QString::fromLocal8Bit(result.writeError.c_str()));
    finish(result.complete(), summary);
}
