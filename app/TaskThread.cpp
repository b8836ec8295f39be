/*
 * Runs a subclass's work() on the worker thread under RunGuarded, which turns an escaped error
 * into one log line through reportLine(). The worker's task is created with it and shared with
 * observers through task().
 */
#include "TaskThread.h"

#include <QFileInfo>

#include "WorkerGuard.h"

TaskThread::TaskThread(orvane::Task::Stage stage, QString operation)
    : task_(std::make_shared<orvane::Task>(stage)), operation_(std::move(operation))
{
}

void TaskThread::run()
{
    orvane::app::RunGuarded(operation_, [this] { work(); }, [this](const QString& line) { reportLine(line); });
    // workEnded() runs before Finish(), so anyone who sees the task finished knows the subclass's
    // ending step has already run.
    workEnded();
    task_->Finish();
}

QString TaskThread::settleSavedFile(const orvane::PartialFile& file, bool ended)
{
    const QString writing = QString::fromLocal8Bit(file.WritingPath().c_str());
    std::string error;
    // The file is renamed only for a save that ended; if that fails, `error` says why.
    if (ended && file.Finish(error))
        return QString::fromLocal8Bit(file.FinalPath().c_str());
    if (ended) {
        reportLine(QStringLiteral("Cannot give the saved file its name: %1; it is kept as %2.")
                       .arg(QString::fromLocal8Bit(error.c_str()), writing));
    } else if (QFileInfo::exists(writing) && file.WritingPath() != file.FinalPath()) {
        reportLine(QStringLiteral("The save did not end: what was written is kept as %1.").arg(writing));
    }
    return writing;
}
