#pragma once
// The task control every long operation shares: the task state, progress and
// status line the windows show. The container itself is read by its parts
// (PageStore, ContainerModel, Blockstore, BlockReader, FolderReader), which
// BackupStorage owns and wires.
// Fields that windows read while a worker writes them are atomic (progress,
// task state) or guarded (status line).

#include <atomic>
#include <mutex>
#include <string>

#include "EngineResult.h"

namespace orvane {

// Task states shared by every long operation.
enum TaskState : int {
    TASK_IDLE = 0,
    TASK_RUNNING = 1,
    TASK_COMPILING = 3,
    TASK_FILE_CHECK = 4,
    TASK_UPLOADING = 5,
    TASK_STOP_REQUESTED = -20,
};

class ContainerEngine {
public:
    // --- Shared task control
    int TaskState() const { return taskState_; }
    void SetTaskState(int state) { taskState_ = state; }
    // Sets `state` unless a stop was asked for, which must reach the task's next check.
    void SetTaskStateUnlessStopped(int state);
    int Progress() const { return progress_; }
    void SetProgress(int percent) { progress_ = percent; }
    std::string Status() const;
    void SetStatus(const std::string& text);

private:
    std::atomic<int> taskState_{TASK_IDLE};
    std::atomic<int> progress_{0};
    mutable std::mutex statusMutex_;
    std::string status_;
};

} // namespace orvane
