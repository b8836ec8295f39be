/*
 * The constructor points the context's status, progress and stop check back at this task, so an
 * operation given Context() updates what other threads read. Status and problems are guarded by
 * the mutex, while the other fields are atomics.
 */
#include "Task.h"

namespace orvane {

Task::Task(Stage stage, LineSink line) : stage_(stage)
{
    context_.line = std::move(line);
    // The lambdas hold this, so the context is bound to this one task; copying is deleted.
    context_.status = [this](const std::string& text) { SetStatus(text); };
    context_.progress = [this](int percent) { SetProgress(percent); };
    context_.stopRequested = [this] { return StopRequested(); };
}

std::string Task::Status() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return status_;
}

void Task::SetStatus(const std::string& text)
{
    std::lock_guard<std::mutex> lock(mutex_);
    status_ = text;
}

void Task::AddProblem(const std::string& text)
{
    std::lock_guard<std::mutex> lock(mutex_);
    problems_.push_back(text);
}

std::vector<std::string> Task::Problems() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return problems_;
}

} // namespace orvane
