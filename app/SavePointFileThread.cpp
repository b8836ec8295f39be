/*
 * Saves a stored file as it stood at a restore point. work logs the point's missing files, opens
 * the file's block lists through the BackupSet during the Compiling stage, checks that the output
 * has room for the bytes the chain holds, then writes through PointFileSave into a PartialFile
 * that settleSavedFile settles. StatusText turns the save's outcome, its failed and absent blocks
 * and a short chain into the final status, and finish sets that status with the progress. Failures
 * before the write end as "Not Saved" at progress 0.
 */
#include "SavePointFileThread.h"

#include <QStringList>

#include "BackupTree.h"
#include "SaveBlocksThread.h"
#include "StoredFileSave.h"

namespace {

QString text(const std::string& line)
{
    // The length is passed, so the conversion does not stop at the first zero byte.
    return QString::fromLocal8Bit(line.data(), int(line.size()));
}

} // namespace

SavePointFileThread::SavePointFileThread(Target target)
    : TaskThread(orvane::Task::Stage::Running, QStringLiteral("Saving the stored file")), target_(std::move(target))
{
}

std::string SavePointFileThread::pointName() const
{
    // Dereferences target_.set and target_.point, so both must be set before the thread runs.
    return target_.setName + " (" + target_.set->PointText(*target_.point) + ")";
}

void SavePointFileThread::finish(const QString& status, int progress)
{
    ownTask().SetStatus(status.toLocal8Bit().toStdString());
    ownTask().SetProgress(progress);
}

QString SavePointFileThread::StatusText(const orvane::PointFileSave& save, uint64_t length, bool cutShort)
{
    using Outcome = orvane::PointFileSave::Outcome;
    // A save never written and a stopped save return at once; every other outcome is judged by its
    // warnings.
    switch (save.outcome()) {
    case Outcome::NotWritten:
        return QStringLiteral("Dump Failed.");
    case Outcome::Stopped:
        return QStringLiteral("Stopped: %1 of %2 bytes written.").arg(save.BytesWritten()).arg(length);
    default:
        break;
    }
    QStringList warnings;
    if (!save.FailedBlocks().empty())
        warnings << QStringLiteral("blocks %1 could not be read and are zeros").arg(SaveBlocksThread::BlockNumbers(save.FailedBlocks()));
    if (save.AbsentBlocks() > 0)
        warnings << QStringLiteral("blocks %1 are held by no file of the chain up to the point and are zeros")
                        .arg(text(save.AbsentRunsText()));
    if (cutShort)
        warnings << QStringLiteral("the block lists of its chain end before the file's size");
    if (warnings.isEmpty())
        return QStringLiteral("Completed.");
    return QStringLiteral("Completed with warnings: ") + warnings.join(QStringLiteral("; ")) + QLatin1Char('.');
}

void SavePointFileThread::work()
{
    orvane::Task& task = ownTask();
    const std::string shown = orvane::BackupTree::ShownPath(target_.path);
    const std::string name = pointName() + ":" + shown;
    emit UpdateLog(QStringLiteral("Saving ") + text(name));
    // Every file the point lacks is logged before the save, since its blocks may end up as zeros.
    for (const std::string& missing : target_.point->missing)
        emit UpdateLog(QStringLiteral("warning: ") + text(pointName() + ": " + missing));

    // The block lists of the chain's files are the compile stage; a stop asked for then stays for the write.
    task.EnterStage(orvane::Task::Stage::Compiling);
    task.SetStatus("Reading the block lists of the chain ...");
    orvane::PointFileSource source;
    std::string error;
    const bool opened = target_.set->OpenFile(*target_.point, target_.path, source, error);
    // The stage returns to Running whether or not the open succeeded, so the write and any failure
    // report run in Running.
    task.EnterStage(orvane::Task::Stage::Running);
    if (!opened) {
        emit UpdateLog(text(pointName() + ": " + error));
        finish(QStringLiteral("Not Saved: ") + text(error), 0);
        return;
    }
    source.setBlockCheck(orvane::BlockCheck::Default);

    // The save is named by the path of the point's entry among the set's entries.
    orvane::PointFileSave save(source, target_.set->Entries()[target_.point->entry].path);
    const uint64_t size = source.size();
    uint64_t end = size;
    // A whole file whose item claims more than its chain's lists cover is saved as far as they go.
    if (source.ClaimsMoreThanListed(end)) {
        end = source.ListCovers();
        emit UpdateLog(QStringLiteral("Warning: %1: %2; the first %3 bytes are saved.")
                           .arg(text(name), text(save.OverclaimText()))
                           .arg(end));
    }
    // The room check uses the bytes the chain holds in [0, end), not `end`, since absent stretches
    // hold no stored data.
    const orvane::PointFileSave::Coverage coverage = save.CoverageOf(0, end);
    emit UpdateLog(QStringLiteral("Bytes To Write :%1, of which the chain up to the point holds %2.")
                       .arg(end)
                       .arg(coverage.heldBytes));
    const std::string output = target_.output.toStdString();
    std::string noRoom;
    if (!orvane::StoredFileSave::HasRoomFor(output, coverage.heldBytes, noRoom)) {
        emit UpdateLog(QStringLiteral("cannot write %1: %2").arg(QString::fromLocal8Bit(target_.output), text(noRoom)));
        finish(QStringLiteral("Not Saved: not enough room."), 0);
        return;
    }

    task.SetStatus("Dumping File Blocks...");
    // The data goes to the PartialFile's writing path; settleSavedFile gets whether the write
    // reached Written, and its returned name is the one the closing log line reports.
    const orvane::PartialFile file(output);
    const orvane::ObjectDump::Result result =
        save.Write(file.WritingPath(), 0, end, orvane::ObjectDump::ExactRange, task.Context());
    const QString savedAs = settleSavedFile(file, result == orvane::ObjectDump::Written);
    if (result == orvane::ObjectDump::CannotWrite)
        emit UpdateLog(QStringLiteral("cannot write ") + text(save.ErrorText()));
    else
        emit UpdateLog(text(save.WroteLine(shown, target_.set->PointText(*target_.point), savedAs.toLocal8Bit().toStdString())));
    // Each failed block also goes into the task's problem list with its reason, apart from the
    // log.
    for (const auto& [block, reason] : save.FailedBlocks())
        task.AddProblem("block " + std::to_string(block) + ": " + reason);
    for (const std::string& line : save.ProblemLines())
        emit UpdateLog(text(name + ": " + line));
    const bool ended = result == orvane::ObjectDump::Written;
    // Only a Written result ends at 100; a stopped or failed write keeps the progress the task had
    // reached.
    finish(StatusText(save, end, end < size), ended ? 100 : task.Progress());
}
