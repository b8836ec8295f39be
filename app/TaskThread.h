#pragma once
// A worker thread that runs one long operation as a Task (Task.h): the
// operation's status text, progress, problems and stop flag live in the
// task, which the window that started the worker observes and stops. What
// escapes the operation becomes one log line (RunGuarded), and the task is
// finished however the operation ended.

#include <QString>
#include <QThread>
#include <memory>

#include "PartialFile.h"
#include "Task.h"

class TaskThread : public QThread {
    Q_OBJECT
public:
    std::shared_ptr<orvane::Task> task() const { return task_; }

protected:
    // `operation` names the work in the line an escaped error leaves ("Saving the file").
    TaskThread(orvane::Task::Stage stage, QString operation);

    // The operation itself, on the worker's thread.
    virtual void work() = 0;
    // A line for the log, sent as the worker's own signal.
    virtual void reportLine(const QString& line) = 0;
    // After the operation, also when it ended early.
    virtual void workEnded() {}

    // After a save written through `file`: a save that `ended` takes its own
    // name; one that did not keeps the ".partial" name and the log says so.
    // The path the written bytes have now.
    QString settleSavedFile(const orvane::PartialFile& file, bool ended);

    orvane::Task& ownTask() { return *task_; }
    bool stopRequested() const { return task_->StopRequested(); }

private:
    void run() final;

    std::shared_ptr<orvane::Task> task_;
    QString operation_;
};
