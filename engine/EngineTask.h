#pragma once
// The window's side of a long operation: the operation's status text and
// progress go to the engine's status line and progress, which the refresh
// shows, and a stop request is the engine's task state -20. A task that has
// a state of its own holds it for its lifetime and leaves the engine idle.
//
//   EngineTask task(engine, TASK_RUNNING, logLine);
//   task.EnterStage(TASK_COMPILING);          // the compile of a save
//   storage.LoadFileAllocation(page, bank, false, task.Context());
//   task.EnterStage(TASK_RUNNING);            // a stop asked for meanwhile stays

#include <functional>
#include <string>

#include "TaskContext.h"

namespace orvane {

class ContainerEngine;

class EngineTask {
public:
    using LineSink = std::function<void(const std::string&)>;

    // Reports only: the opening and the folder reads set no task state and
    // are not stopped.
    explicit EngineTask(ContainerEngine& engine, LineSink line = {});
    // A task: sets `state` over whatever is there (a stop request left from an
    // idle moment included) and progress 0; the state is idle again at the end.
    EngineTask(ContainerEngine& engine, int state, LineSink line = {});
    ~EngineTask();
    EngineTask(const EngineTask&) = delete;
    EngineTask& operator=(const EngineTask&) = delete;

    TaskContext& Context() { return context_; }
    // Another stage of the same task under its own state; a stop asked for
    // during an earlier stage is kept, so the next check still sees it.
    void EnterStage(int state);
    bool StopRequested() const;

private:
    void buildContext(LineSink line);

    ContainerEngine& engine_;
    bool ownsState_ = false;
    TaskContext context_;
};

} // namespace orvane
