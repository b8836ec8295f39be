/*
 * Keeps the window's log, status label and progress bar for the long operations it starts. Tasks
 * enter `followed_` through track() or follow(), and workers also enter `workers_` as weak
 * pointers. The timer calls refresh() every `refreshMs`, and refresh() reads status and progress
 * straight from the newest task worth showing. `shownFrom_` is the first index that may be shown:
 * showOutcome() and clearShown() move it past every task followed so far. forgetFinished()
 * compacts the list and moves that index with it.
 */
#include "TaskPane.h"

#include <QLabel>
#include <QProgressBar>
#include <QScrollBar>
#include <QTextEdit>
#include <algorithm>

#include "TaskThread.h"

namespace {

const char* const kProgressStyle =
    " QProgressBar{ color:#ffffff;background-color:#9d9d9d ; text-align:center; border: 0px;padding: 0px;height:14px; }"
    "    QProgressBar::chunk {background-color: #2C95DD;    }";

} // namespace

TaskPane::TaskPane(int refreshMs, QObject* parent)
    : QObject(parent), log_(new QTextEdit()), status_(new QLabel()), progress_(new QProgressBar())
{
    log_->setReadOnly(true);
    followLogEnd();
    progress_->setStyleSheet(QString::fromLatin1(kProgressStyle));
    progress_->setRange(0, 100);
    progress_->setValue(0);
    // The timer runs for the pane's whole life, so the bar updates without any signal from the
    // workers.
    connect(&timer_, &QTimer::timeout, this, &TaskPane::refresh);
    timer_.start(refreshMs);
}

TaskPane::~TaskPane()
{
    // Stopping and waiting here means no worker thread is still running once the pane is gone.
    stopAndWait();
}

void TaskPane::appendLog(const QString& text)
{
    log_->append(text);
}

// The scroll range grows after a line is laid out, not when it is appended:
// the log is taken to its end whenever the range changes while it follows.
void TaskPane::followLogEnd()
{
    QScrollBar* bar = log_->verticalScrollBar();
    // Following stays on only while the bar sits at its maximum. Scrolling up to 40 of 100 turns
    // it off, and going back to the bottom turns it on again.
    connect(bar, &QScrollBar::valueChanged, this, [this, bar](int value) { followLog_ = value >= bar->maximum(); });
    connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int, int maximum) {
        if (followLog_)
            bar->setValue(maximum);
    });
}

void TaskPane::showOutcome(const QString& text)
{
    // With `shownFrom_` at the current size, taskToShow() skips every task followed so far. Only a
    // task followed after this can take the status line again.
    shownFrom_ = followed_.size();
    shownProgress_ = 0;
    status_->setText(text);
    progress_->setValue(0);
}

void TaskPane::track(TaskThread* worker)
{
    // Null pointers are the workers already removed by deleteLater; dropping them keeps the list
    // from growing with each command.
    workers_.removeAll(QPointer<TaskThread>());
    workers_.append(QPointer<TaskThread>(worker));
    // A worker tracked by a tab and by its window is deleted once.
    connect(worker, &QThread::finished, worker, &QObject::deleteLater, Qt::UniqueConnection);
    follow(worker->task());
}

void TaskPane::follow(std::shared_ptr<orvane::Task> task)
{
    forgetFinished();
    // Whether a task only reports is fixed once, from its stage when it is followed.
    const bool reportsOnly = task->CurrentStage() == orvane::Task::Stage::Reporting;
    followed_.push_back({std::move(task), reportsOnly});
}

// Finished tasks older than the one shown are of no further use.
void TaskPane::forgetFinished()
{
    // The shown task is found before compacting, so a finished task that is still on screen keeps
    // its entry.
    const std::shared_ptr<orvane::Task> shown = taskToShow();
    size_t kept = 0;
    for (size_t i = 0; i < followed_.size(); ++i) {
        const bool keep = !followed_[i].task->Finished() || followed_[i].task == shown;
        // `shownFrom_` is moved to the new index of the entry that held it. With 4 entries,
        // `shownFrom_` 2 and entries 0 and 1 dropped, it becomes 0.
        if (i == shownFrom_)
            shownFrom_ = kept;
        if (keep)
            followed_[kept++] = followed_[i];
    }
    // When `shownFrom_` was the old size, the loop never reaches it, so it is brought down to the
    // new size.
    if (shownFrom_ > kept)
        shownFrom_ = kept;
    followed_.resize(kept);
}

bool TaskPane::hasRunningWorker() const
{
    return std::any_of(workers_.begin(), workers_.end(),
                       [](const QPointer<TaskThread>& worker) { return worker && !worker->isFinished(); });
}

std::shared_ptr<orvane::Task> TaskPane::holdingTask() const
{
    for (auto it = followed_.rbegin(); it != followed_.rend(); ++it)
        if (it->task->Holds())
            return it->task;
    return nullptr;
}

void TaskPane::stopHoldingTasks()
{
    for (const Followed& entry : followed_)
        if (entry.task->Holds())
            entry.task->RequestStop();
}

bool TaskPane::anyTaskRuns() const
{
    return std::any_of(followed_.begin(), followed_.end(), [](const Followed& entry) { return !entry.task->Finished(); });
}

void TaskPane::stopAllTasks()
{
    for (const Followed& entry : followed_)
        if (!entry.task->Finished())
            entry.task->RequestStop();
}

void TaskPane::stopAndWait()
{
    // The stop requests go out first, so the waits below end once each operation sees its stop
    // flag.
    stopAllTasks();
    for (const QPointer<TaskThread>& worker : workers_)
        if (worker)
            worker->wait();
}

void TaskPane::clearShown()
{
    shownFrom_ = followed_.size();
    shownProgress_ = 0;
    status_->clear();
    progress_->setValue(0);
}

std::shared_ptr<orvane::Task> TaskPane::taskToShow() const
{
    // Goes from the newest entry back to `shownFrom_`. A reporting task is skipped until its
    // status is not empty.
    for (size_t i = followed_.size(); i > shownFrom_; --i) {
        const Followed& entry = followed_[i - 1];
        if (!entry.reportsOnly || !entry.task->Status().empty())
            return entry.task;
    }
    return nullptr;
}

void TaskPane::refresh()
{
    if (const std::shared_ptr<orvane::Task> task = taskToShow()) {
        const std::string status = task->Status();
        // An empty status leaves the label's earlier text in place.
        if (!status.empty())
            status_->setText(QString::fromLocal8Bit(status.c_str()));
        // A progress of 130 shows as 100, and one of -5 shows as 0.
        shownProgress_ = std::clamp(task->Progress(), 0, 100);
        progress_->setValue(shownProgress_);
    }
    // Emitted on every tick, even when no task is shown.
    emit refreshed();
}
