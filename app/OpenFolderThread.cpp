/*
 * Reads one folder of the backup on the worker and turns each record into an optional log line and
 * one tree item. It then logs how many entries were shown, how many were cut off and any pages
 * that were skipped.
 */
#include "OpenFolderThread.h"

#include <vector>

#include "TreeItems.h"

OpenFolderThread::OpenFolderThread(orvane::BackupStorage* storage, uint32_t page, uint32_t bank)
    : TaskThread(orvane::Task::Stage::Reporting, QStringLiteral("Reading the folder")),
      storage_(storage), page_(page), bank_(bank)
{
}

void OpenFolderThread::work()
{
    std::vector<orvane::DirItemRecord> records;
    uint64_t found = 0;
    orvane::ReadResult outcome;
    // `found` receives how many entries the folder holds, while the return value counts the
    // records actually kept, which is at most `kFolderCapacity`.
    count_ = storage_->ReadFolder(page_, bank_, records, orvane::BackupStorage::kFolderCapacity, &found, &outcome);
    for (const auto& record : records) {
        const QString line = orvane::app::FolderLogLine(record);
        if (!line.isEmpty())
            emit UpdateData(line);
        emit UpdateTreeModel(record, orvane::app::FolderItem);
    }
    emit UpdateData(QStringLiteral("Displayed ") + QString::number(count_) + QStringLiteral(" entries."));
    // If the folder holds 1200 entries and 1000 were kept, this logs "200 of 1200 entries not
    // shown."
    if (found > uint64_t(count_))
        emit UpdateData(QStringLiteral("%1 of %2 entries not shown.").arg(found - uint64_t(count_)).arg(found));
    if (!outcome.ok())
        emit UpdateData(orvane::app::SkippedPagesLine(outcome));
}
