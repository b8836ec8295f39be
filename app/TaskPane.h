#pragma once
// What a window shows and does of the long operations it started: the log,
// the status text and progress bar of the newest task, the stop of its tasks
// and the list of its workers, which it waits for when it closes. The window
// places the widgets; a timer refreshes the status and the bar from the tasks
// themselves (a task that only reports, such as a folder read, takes the
// status line only once it says something).

#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <memory>
#include <vector>

#include "Task.h"

class QLabel;
class QProgressBar;
class QTextEdit;
class QWidget;
class TaskThread;

class TaskPane : public QObject {
    Q_OBJECT
public:
    TaskPane(int refreshMs, QObject* parent);
    ~TaskPane() override;

    QTextEdit* log() const { return log_; }
    QLabel* statusLabel() const { return status_; }
    QProgressBar* progressBar() const { return progress_; }

    // Appends one line to the log. The log follows its end unless the user
    // scrolled up from it.
    void appendLog(const QString& text);
    // The outcome of a command that started no task (refused, or nothing to
    // do): the status line says it and the bar is emptied, so no earlier
    // task's status stands for it.
    void showOutcome(const QString& text);
    // Registers a worker this pane waits for and stops, and follows its task;
    // call before start(). A finished worker deletes itself.
    void track(TaskThread* worker);
    // Follows a task started elsewhere (a tab's, or a test's).
    void follow(std::shared_ptr<orvane::Task> task);
    bool hasRunningWorker() const;
    // The newest task that holds the backup (Task::Holds), or none.
    std::shared_ptr<orvane::Task> holdingTask() const;
    bool taskRuns() const { return holdingTask() != nullptr; }
    // Asks the tasks that hold to stop (the stop command's last step).
    void stopHoldingTasks();
    // True while a task followed has not finished: what stopAllTasks would stop.
    bool anyTaskRuns() const;
    // Asks every task followed to stop, reporting ones too.
    void stopAllTasks();
    // Asks every task to stop and waits for every worker.
    void stopAndWait();
    // Empties the status line and the bar; tasks followed so far are not shown again.
    void clearShown();
    // The progress of the task the bar shows.
    int shownProgress() const { return shownProgress_; }

public slots:
    // Status line and bar from the newest task that has something to show; then `refreshed`.
    void refresh();

signals:
    void refreshed();

private:
    struct Followed {
        std::shared_ptr<orvane::Task> task;
        bool reportsOnly;
    };
    std::shared_ptr<orvane::Task> taskToShow() const;
    void forgetFinished();
    void followLogEnd();

    QTextEdit* log_;
    QLabel* status_;
    QProgressBar* progress_;
    QTimer timer_;
    QList<QPointer<TaskThread>> workers_;
    std::vector<Followed> followed_;
    size_t shownFrom_ = 0;
    bool followLog_ = true;
    int shownProgress_ = 0;
};
