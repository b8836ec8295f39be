#pragma once
// One long operation's own state: its status text, its progress, the
// problems it met, the stage it is in, whether a stop was asked for and
// whether it has ended. The operation reports through the TaskContext it
// hands down; whoever started it reads the rest, from any thread.
//
//   auto task = std::make_shared<Task>(Task::Stage::Running, logLine);
//   task->EnterStage(Task::Stage::Compiling);   // the compile of a save
//   storage.LoadFileAllocation(page, bank, false, task->Context());
//   task->EnterStage(Task::Stage::Running);     // a stop asked for meanwhile stays
//   task->Finish();

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "TaskContext.h"

namespace orvane {

class Task {
public:
    // What the task does now. The stop command asks before it stops a run or
    // a compile, stops a file check or an upload at once, and leaves a task
    // that only reports (the opening, a folder read) to its end.
    enum class Stage { Reporting, Running, Compiling, FileCheck, Uploading };
    using LineSink = std::function<void(const std::string&)>;

    explicit Task(Stage stage = Stage::Running, LineSink line = {});
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;

    // Line, status, progress and stop check, all of this task.
    TaskContext& Context() { return context_; }

    Stage CurrentStage() const { return stage_; }
    void EnterStage(Stage stage) { stage_ = stage; }
    // Running and not only reporting: the stop command reaches it and another task waits for it.
    bool Holds() const { return !Finished() && CurrentStage() != Stage::Reporting; }

    std::string Status() const;
    void SetStatus(const std::string& text);
    int Progress() const { return progress_; }
    void SetProgress(int percent) { progress_ = percent; }

    // Asked once, seen by every later check of every stage.
    void RequestStop() { stopRequested_ = true; }
    bool StopRequested() const { return stopRequested_; }

    void AddProblem(const std::string& text);
    std::vector<std::string> Problems() const;

    void Finish() { finished_ = true; }
    bool Finished() const { return finished_; }

private:
    TaskContext context_;
    std::atomic<Stage> stage_;
    std::atomic<int> progress_{0};
    std::atomic<bool> stopRequested_{false};
    std::atomic<bool> finished_{false};
    mutable std::mutex mutex_;
    std::string status_;
    std::vector<std::string> problems_;
};

} // namespace orvane
