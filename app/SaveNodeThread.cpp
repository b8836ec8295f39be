/*
 * Saves one file or folder of a partition on the worker thread. work mounts the partition the
 * Target names, builds a NodeTree over its volume and hands the node to a NodeExtractor, whose
 * notice and progress callbacks feed the log signal and the task's progress. The extractor's
 * result becomes a closing line through SummaryLine and, when anything was left incomplete or
 * unwritten, a warning status through WarningText. Each of work's three exits (mount failure,
 * unwritable destination, normal end) ends in one call to complete, which sets the final status
 * and emits SaveCompleted.
 */
#include "SaveNodeThread.h"

#include <QStringList>

#include "CountedNoun.h"
#include "NodeExtractor.h"
#include "NodeTree.h"
#include "PartitionVolume.h"

SaveNodeThread::SaveNodeThread(std::shared_ptr<const orvane::StoredFileReader> reader, Target target)
    : TaskThread(orvane::Task::Stage::Reporting, QStringLiteral("Saving the file")),
      reader_(std::move(reader)), target_(std::move(target))
{
    // The name is shown in the status as soon as the thread object exists, before the mount
    // starts; the task holds std::string, hence the local 8-bit conversion.
    ownTask().SetStatus(QStringLiteral("Saving %1 ...").arg(target_.shownName).toLocal8Bit().toStdString());
}

QString SaveNodeThread::SummaryLine(const Target& target, uint64_t files, uint64_t folders, uint64_t bytes,
                                    uint64_t renamed, uint64_t skipped, uint64_t incomplete)
{
    // Files, folders and bytes go through CountedNoun with singular and plural nouns, while
    // renamed, skipped and incomplete are printed as bare numbers; the destination is decoded from
    // local 8-bit, as it was stored.
    return QStringLiteral("Saved %1: %2, %3, %4 into %5. Renamed: %6. Unreadable (not written): %7. "
                          "Incomplete (zeros for what could not be read): %8.")
        .arg(target.shownName)
        .arg(CountedNoun(files, QStringLiteral("file"), QStringLiteral("files")))
        .arg(CountedNoun(folders, QStringLiteral("folder"), QStringLiteral("folders")))
        .arg(CountedNoun(bytes, QStringLiteral("byte"), QStringLiteral("bytes")))
        .arg(QString::fromLocal8Bit(target.destination))
        .arg(renamed)
        .arg(skipped)
        .arg(incomplete);
}

void SaveNodeThread::complete(bool complete, const QString& summary, const QString& status)
{
    // A finished save always shows "Completed."; otherwise a non-empty status (the warnings) wins,
    // else the summary itself, so a failed mount, which passes no status, shows its "Nothing
    // saved" line.
    const QString shown = complete ? QStringLiteral("Completed.") : status.isEmpty() ? summary : status;
    ownTask().SetStatus(shown.toLocal8Bit().toStdString());
    emit SaveCompleted(complete, summary);
}

void SaveNodeThread::work()
{
    orvane::PartitionVolume volume(reader_->disk());
    // Peers are set before the mount, since a volume group may continue on the other stored disks.
    volume.setPeerDisks(peers_);
    const orvane::ReadResult mount = volume.mount(target_.partitionLba, target_.typeCode);
    if (!mount.ok()) {
        const QString why = QString::fromLocal8Bit(mount.what.c_str());
        emit UpdateData(QStringLiteral("Cannot open the partition: ") + why);
        complete(false, QStringLiteral("Nothing saved: the partition cannot be opened (%1).").arg(why));
        return;
    }
    orvane::NodeTree tree(*volume.volume());
    uint64_t renamed = 0;
    orvane::NodeExtractor::Report report;
    // The callbacks run on this worker thread; `renamed` is captured by reference, which holds
    // because the extractor is local to work and gone when it returns.
    report.notice = [this, &renamed](const std::string& line) {
        // A rewritten name is reported as: path: written as "name" (why).
        if (line.find(": written as \"") != std::string::npos)
            ++renamed;
        emit UpdateData(QString::fromUtf8(line.data(), int(line.size())));
    };
    report.progress = [this](uint64_t done, uint64_t total) {
        // A total of 0 counts as done; otherwise done 50 of total 200 gives 25, clamped to 100.
        ownTask().SetProgress(total == 0 ? 100 : int(std::min<uint64_t>(100, done * 100 / total)));
    };
    orvane::NodeExtractor extractor(tree, volume.disk(), report);
    // The shown name is converted from QString, while the destination QByteArray is passed on as
    // the raw local 8-bit bytes.
    const std::string shown = target_.shownName.toStdString();
    const std::string destination = target_.destination.toStdString();
    const orvane::NodeExtractor::Result result = target_.isFolder
        ? extractor.ExtractFolder(target_.node, shown, destination)
        : extractor.ExtractFile(target_.node, shown, destination);
    // A destination that cannot be written ends the run with nothing saved and no summary counts.
    if (result.destinationFailed) {
        const QString why = QString::fromLocal8Bit(result.destinationError.c_str());
        emit UpdateData(QStringLiteral("Cannot write ") + why);
        complete(false, QStringLiteral("Nothing saved: cannot write %1.").arg(why));
        return;
    }
    // Absent and damaged files both count as incomplete; nodes skipped as unreadable are kept
    // apart.
    const uint64_t incomplete = result.absentFiles + result.damagedFiles;
    const QString summary =
        SummaryLine(target_, result.files, result.folders, result.bytes, renamed, result.skipped, incomplete);
    emit UpdateData(summary);
    ownTask().SetProgress(100);
    // Only zero incomplete and zero skipped count as complete; e.g. one damaged file gives false
    // with "Completed with warnings: …" as the status.
    complete(incomplete == 0 && result.skipped == 0, summary, WarningText(incomplete, result.skipped));
}

// Said like the command line's extraction: how many files hold zeros for
// what could not be read, and how many were not written.
QString SaveNodeThread::WarningText(uint64_t incomplete, uint64_t skipped)
{
    QStringList parts;
    if (incomplete > 0)
        parts << QStringLiteral("%1 written with zeros for data that could not be read")
                     .arg(CountedNoun(incomplete, QStringLiteral("file"), QStringLiteral("files")));
    if (skipped > 0)
        parts << QStringLiteral("%1 not written").arg(CountedNoun(skipped, QStringLiteral("node"), QStringLiteral("nodes")));
    // With both counts zero the text is empty, so complete falls back to the summary; that case is
    // already complete, though, and shows "Completed.".
    return parts.isEmpty() ? QString()
                           : QStringLiteral("Completed with warnings: ") + parts.join(QStringLiteral("; ")) + QLatin1Char('.');
}
