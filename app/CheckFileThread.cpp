#include "CheckFileThread.h"

#include "EngineTask.h"
#include "FileCheck.h"
#include "NameSanitiser.h"
#include "PartitionVolume.h"
#include "WorkerGuard.h"

namespace {

QString Local(const std::string& text)
{
    return QString::fromUtf8(text.data(), int(text.size()));
}

} // namespace

CheckFileThread::CheckFileThread(orvane::BackupStorage* storage, std::shared_ptr<const orvane::StoredFileReader> reader,
                                 uint64_t partitionLba, uint16_t typeCode, uint64_t node)
    : storage_(storage), reader_(std::move(reader)), partitionLba_(partitionLba), typeCode_(typeCode), node_(node)
{
}

void CheckFileThread::run()
{
    orvane::app::RunGuarded(QStringLiteral("Checking the files"), [this] { check(); },
                            [this](const QString& line) { emit UpdateLog(line); });
    emit UpdateCurrentFile(QStringLiteral("Completed."));
}

orvane::TaskContext CheckFileThread::ownTask()
{
    orvane::TaskContext task;
    task.status = [this](const std::string& text) { emit UpdateStatus(Local(text)); };
    task.progress = [this](int percent) {
        if (percent != lastPercent_)
            emit UpdateProgress(lastPercent_ = percent);
    };
    task.stopRequested = [this] { return isInterruptionRequested(); };
    return task;
}

void CheckFileThread::check()
{
    if (!storage_) {
        orvane::TaskContext task = ownTask();
        checkWith(task, [] {});
        return;
    }
    orvane::EngineTask engineTask(storage_->Engine(), orvane::TASK_RUNNING,
                                  [this](const std::string& line) { emit UpdateLog(Local(line)); });
    storage_->SetTaskProgress(0);
    orvane::TaskContext task;
    task.status = [this](const std::string& text) { storage_->SetStatus(text); };
    task.progress = [this](int percent) { storage_->SetTaskProgress(percent); };
    task.stopRequested = [this, &engineTask] { return engineTask.StopRequested() || isInterruptionRequested(); };
    storage_->SetEngineStatus("Checking Files ...");
    // The reading is the task's second stage; a stop asked for while mounting stays.
    checkWith(task, [&engineTask] { engineTask.EnterStage(orvane::TASK_FILE_CHECK); });
    storage_->SetEngineStatus("Completed.");
    storage_->SetTaskProgress(100);
}

void CheckFileThread::checkWith(orvane::TaskContext& task, const std::function<void()>& mounted)
{
    orvane::PartitionVolume volume(*reader_);
    const orvane::ReadResult mount = volume.mount(partitionLba_, typeCode_);
    if (!mount.ok()) {
        emit UpdateLog(QStringLiteral("Cannot open the partition: ") + Local(mount.what));
        return;
    }
    mounted();
    orvane::FileCheckReport report;
    report.chainError = [this](const std::string& line) { emit UpdateLog(Local(orvane::NameSanitiser::Shown(line))); };
    report.currentFile = [this](const std::string& line) { emit UpdateCurrentFile(Local(orvane::NameSanitiser::Shown(line))); };
    const orvane::FileCheckTotals totals = orvane::CheckFiles(volume, node_, task, report);
    if (totals.stopped)
        emit UpdateLog(QStringLiteral("The check was stopped; the totals are those reached so far."));
    emit UpdateLog(Local(orvane::FileCheckReportText(totals)));
}
