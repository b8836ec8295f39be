/*
 * Runs one stored-file save as a task. work loads the block list in the Compiling stage, settles
 * the end of the range, logs the planned size and checks the destination for room, then writes and
 * hands the outcome to report. Every path ends in finish, which sets the task's final status and
 * progress. Log lines, including those StoredFileSave reports through the task context, go out
 * through UpdateLog.
 */
#include "SaveBlocksThread.h"

#include "ObjectDump.h"

#include <QStringList>
#include <map>

SaveBlocksThread::SaveBlocksThread(orvane::BackupStorage* storage, const QByteArray& output, uint64_t start,
                                   uint64_t end, orvane::PageRef table,
                                   orvane::ObjectDump::Pieces pieces)
    : TaskThread(orvane::Task::Stage::Running, QStringLiteral("Saving the stored file")),
      storage_(storage),
      output_(output),
      start_(start),
      end_(end),
      table_(table),
      pieces_(pieces)
{
}

SaveBlocksThread::~SaveBlocksThread() = default;

namespace {

QString text(const std::string& line)
{
    return QString::fromLocal8Bit(line.data(), int(line.size()));
}

} // namespace

QString SaveBlocksThread::BlockNumbers(const std::map<uint64_t, std::string>& blocks)
{
    // At most 20 numbers are listed, in ascending order because the map is ordered. A 21st entry
    // adds "..." and stops, so 25 failed blocks give the 20 lowest followed by "...", while
    // exactly 20 give no "...".
    constexpr int kNamed = 20;
    QStringList numbers;
    for (const auto& entry : blocks) {
        if (numbers.size() == kNamed) {
            numbers << QStringLiteral("...");
            break;
        }
        numbers << QString::number(entry.first);
    }
    return numbers.join(QStringLiteral(", "));
}

// The final status and progress, which the window shows once the save has
// ended: a stopped save keeps where it stopped.
void SaveBlocksThread::finish(const QString& status, int progress)
{
    ownTask().SetStatus(status.toLocal8Bit().toStdString());
    ownTask().SetProgress(progress);
}

void SaveBlocksThread::work()
{
    orvane::Task& task = ownTask();
    // Lines that Load and Write report through the task context are forwarded to UpdateLog,
    // decoded from the local 8-bit encoding by text.
    task.Context().line = [this](const std::string& line) { emit UpdateLog(text(line)); };
    emit UpdateLog(QStringLiteral("Compiling File BlockStore ..."));
    // The compile is a stage of its own; a stop asked for during it leaves no
    // usable list (it is not complete) and stays for the dump to see.
    task.EnterStage(orvane::Task::Stage::Compiling);
    orvane::StoredFileReader reader;
    orvane::StoredFileSave save(*storage_, reader);
    const bool loaded = save.Load(table_, end_, task.Context());
    task.EnterStage(orvane::Task::Stage::Running);

    emit UpdateLog(QStringLiteral("Starting Object Dumping ..."));
    emit UpdateLog(QStringLiteral("Data Range :0:") + QString::number(end_));
    emit UpdateLog(QStringLiteral("Block Size :") + QString::number(storage_->GetBlockSize()));
    emit UpdateLog(QStringLiteral("Selected Path :") + QString::fromLocal8Bit(output_));
    if (!loaded) {
        // Without a block list every block would read as zeros: nothing is written.
        emit UpdateLog(QStringLiteral("File Cannot Be Recovered: ") + text(save.ErrorText()));
        emit UpdateLog(QStringLiteral("Saved Bytes :0"));
        finish(QStringLiteral("Inconsistent File"), 0);
        return;
    }
    // From here the range ends at this end, which can be shorter than end_. report compares the
    // two to warn of a block list that ends early.
    const uint64_t end = plannedEnd(save);
    const orvane::StoredFileSave::Coverage coverage = save.CoverageOf(start_, end);
    announce(coverage, end);
    std::string noRoom;
    // The room check asks only for the bytes the backup holds, the same figure announce just
    // logged. A refusal writes nothing, logs zero saved bytes and finishes with progress 0.
    if (!orvane::StoredFileSave::HasRoomFor(output_.toStdString(), coverage.heldBytes, noRoom)) {
        emit UpdateLog(QStringLiteral("Not enough room for the data this backup holds: ") + text(noRoom));
        emit UpdateLog(QStringLiteral("Saved Bytes :0"));
        finish(QStringLiteral("Not Saved: not enough room."), 0);
        return;
    }

    task.SetStatus("Dumping File Blocks...");
    // Writing goes to the PartialFile's writing path. settleSavedFile is told whether the result
    // was Written, and the name it returns becomes savedAs, which a stopped save quotes as where
    // its output was kept.
    const orvane::PartialFile file(output_.toStdString());
    const orvane::ObjectDump::Result result =
        save.Write(file.WritingPath(), start_, end, pieces_, orvane::BlockCheck::Default, task.Context());
    report(result, save, coverage, end, settleSavedFile(file, result == orvane::ObjectDump::Written));
}

// A full file whose directory item claims more than its block list covers is
// saved as far as the list goes: what lies past it is not in the backup.
uint64_t SaveBlocksThread::plannedEnd(const orvane::StoredFileSave& save)
{
    // With no excess claim the requested end stands unchanged. Otherwise the list's coverage
    // replaces it, and the warning names both sizes.
    if (!save.ClaimsMoreThanListed(end_))
        return end_;
    emit UpdateLog(QStringLiteral("Warning: its directory item claims %1 bytes, but its block list covers %2; "
                                  "the first %2 bytes are saved.")
                       .arg(end_)
                       .arg(save.ListCovers()));
    return save.ListCovers();
}

// Said before anything is written: how much, and how much of it the backup holds.
void SaveBlocksThread::announce(const orvane::StoredFileSave::Coverage& coverage, uint64_t end)
{
    // A start at or past the end gives a length of 0 instead of wrapping the unsigned subtraction.
    const uint64_t length = end > start_ ? end - start_ : 0;
    QString line = QStringLiteral("Bytes To Write :%1, of which this backup holds %2").arg(length).arg(coverage.heldBytes);
    if (coverage.unlisted > 0)
        line += QStringLiteral("; %1 of the %2 blocks are not in its block list%3 and are left as holes (zeros)")
                    .arg(coverage.unlisted)
                    .arg(coverage.blocks)
                    .arg(coverage.numbered ? QStringLiteral(" (an incremental backup holds only the blocks that changed)")
                                           : QString());
    emit UpdateLog(line + QStringLiteral("."));
}

// "Completed." only when the output holds the stored file's data.
void SaveBlocksThread::report(orvane::ObjectDump::Result result, const orvane::StoredFileSave& save,
                              const orvane::StoredFileSave::Coverage& coverage, uint64_t end, const QString& savedAs)
{
    const uint64_t written = save.BytesWritten();
    const uint64_t length = end > start_ ? end - start_ : 0;
    if (result == orvane::ObjectDump::CannotWrite)
        emit UpdateLog(QStringLiteral("Cannot write the dump: ") + text(save.ErrorText()));
    const std::map<uint64_t, std::string>& failed = save.FailedBlocks();
    for (const auto& [block, reason] : failed) {
        ownTask().AddProblem("block " + std::to_string(block) + ": " + reason);
        emit UpdateLog(QStringLiteral("Written as zeros: block %1: %2").arg(block).arg(text(reason)));
    }
    // Reports the offset reached, not the byte count: a save starting at 4096 with 8192 bytes
    // written logs 12288.
    emit UpdateLog(QStringLiteral("Saved Bytes :") + QString::number(start_ + written));

    // Stopped and failed saves keep the task's current progress; only the completed branches below
    // finish at 100.
    if (result == orvane::ObjectDump::Stopped) {
        finish(QStringLiteral("Stopped: %1 of %2 bytes written, kept as %3.").arg(written).arg(length).arg(savedAs),
               ownTask().Progress());
        return;
    }
    if (result == orvane::ObjectDump::CannotWrite) {
        finish(QStringLiteral("Dump Failed."), ownTask().Progress());
        return;
    }
    // Only the first matching case sets the status: unreadable blocks, then a list shorter than
    // the file, then unlisted blocks. A save with both failed and unlisted blocks names only the
    // failed ones.
    QString status = QStringLiteral("Completed.");
    if (!failed.empty()) {
        status = QStringLiteral("Completed with warnings: blocks %1 could not be read and are zeros.").arg(BlockNumbers(failed));
        // The log repeats the status without its leading label, as in "Warning: blocks 5, 6 could
        // not be read and are zeros.".
        emit UpdateLog(QStringLiteral("Warning: ") + status.mid(QStringLiteral("Completed with warnings: ").size()));
    } else if (end < end_) {
        status = QStringLiteral("Completed with warnings: the block list ends before the file's size.");
    } else if (coverage.unlisted > 0) {
        // When the coverage is numbered, holes are expected in an incremental backup, so the
        // status carries no warning.
        status = coverage.numbered ? QStringLiteral("Completed; blocks this backup does not hold are holes (zeros).")
                                   : QStringLiteral("Completed with warnings: blocks missing from the block list are zeros.");
    }
    finish(status, 100);
}
