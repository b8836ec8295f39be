/*
 * Connects an operation's TaskContext to the engine: its status and progress callbacks feed the
 * engine. A task constructed with a state takes that state, resets progress to 0 and returns the
 * engine to idle when destroyed.
 */
#include "EngineTask.h"

#include "ContainerEngine.h"

namespace orvane {

EngineTask::EngineTask(ContainerEngine& engine, LineSink line) : engine_(engine)
{
    buildContext(std::move(line));
    // This replaces the stop check that buildContext installed, so a report-only task never sees a
    // stop request.
    context_.stopRequested = [] { return false; };
}

EngineTask::EngineTask(ContainerEngine& engine, int state, LineSink line) : engine_(engine), ownsState_(true)
{
    buildContext(std::move(line));
    engine_.SetTaskState(state);
    engine_.SetProgress(0);
}

EngineTask::~EngineTask()
{
    if (ownsState_)
        engine_.SetTaskState(TASK_IDLE);
}

void EngineTask::buildContext(LineSink line)
{
    context_.line = std::move(line);
    context_.status = [this](const std::string& text) { engine_.SetStatus(text); };
    context_.progress = [this](int percent) { engine_.SetProgress(percent); };
    context_.stopRequested = [this] { return StopRequested(); };
}

void EngineTask::EnterStage(int state)
{
    engine_.SetTaskStateUnlessStopped(state);
}

bool EngineTask::StopRequested() const
{
    return ownsState_ && engine_.TaskState() == TASK_STOP_REQUESTED;
}

} // namespace orvane
