/*
 * Checks files of one partition as a task. The constructor routes the task context's log lines
 * into UpdateLog and sets the first status. work mounts the partition on the reader's disk,
 * together with any peer disks set before the thread starts. It then enters the FileCheck stage
 * and hands the volume, the node and the task context to CheckFiles. Chain errors and current-file
 * names pass through NameSanitiser::Shown before they are emitted.
 */
#include "CheckFileThread.h"

#include "FileCheck.h"
#include "NameSanitiser.h"
#include "PartitionVolume.h"

namespace {

QString Local(const std::string& text)
{
    // Passing the size keeps any bytes after an embedded NUL and takes the text as UTF-8.
    return QString::fromUtf8(text.data(), int(text.size()));
}

} // namespace

CheckFileThread::CheckFileThread(std::shared_ptr<const orvane::StoredFileReader> reader, uint64_t partitionLba,
                                 uint16_t typeCode, uint64_t node)
    : TaskThread(orvane::Task::Stage::Running, QStringLiteral("Checking the files")),
      reader_(std::move(reader)), partitionLba_(partitionLba), typeCode_(typeCode), node_(node)
{
    ownTask().Context().line = [this](const std::string& line) { emit UpdateLog(Local(line)); };
    ownTask().SetStatus("Checking Files ...");
}

void CheckFileThread::work()
{
    orvane::PartitionVolume volume(reader_->disk());
    volume.setPeerDisks(peers_);
    const orvane::ReadResult mount = volume.mount(partitionLba_, typeCode_);
    // A failed mount only logs its reason, then ends the task as Completed at 100 so it is not
    // shown as still running.
    if (!mount.ok()) {
        emit UpdateLog(QStringLiteral("Cannot open the partition: ") + Local(mount.what));
        ownTask().SetStatus("Completed.");
        ownTask().SetProgress(100);
        return;
    }
    // The reading is the task's second stage; a stop asked for while mounting stays.
    ownTask().EnterStage(orvane::Task::Stage::FileCheck);
    orvane::FileCheckReport report;
    report.chainError = [this](const std::string& line) { emit UpdateLog(Local(orvane::NameSanitiser::Shown(line))); };
    report.currentFile = [this](const std::string& line) { emit UpdateCurrentFile(Local(orvane::NameSanitiser::Shown(line))); };
    const orvane::FileCheckTotals totals = orvane::CheckFiles(volume, node_, ownTask().Context(), report);
    // A stopped check still reports its totals, after this line says they are partial.
    if (totals.stopped)
        emit UpdateLog(QStringLiteral("The check was stopped; the totals are those reached so far."));
    emit UpdateLog(Local(orvane::FileCheckReportText(totals)));
}
