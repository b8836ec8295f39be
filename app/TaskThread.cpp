#include "TaskThread.h"

#include "WorkerGuard.h"

TaskThread::TaskThread(orvane::Task::Stage stage, QString operation)
    : task_(std::make_shared<orvane::Task>(stage)), operation_(std::move(operation))
{
}

void TaskThread::run()
{
    orvane::app::RunGuarded(operation_, [this] { work(); }, [this](const QString& line) { reportLine(line); });
    workEnded();
    task_->Finish();
}
