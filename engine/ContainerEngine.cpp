/*
 * Reads and writes the status line under its mutex, and changes the task state without erasing a
 * stop that is pending.
 */
#include "ContainerEngine.h"

namespace orvane {

std::string ContainerEngine::Status() const
{
    std::lock_guard<std::mutex> lock(statusMutex_);
    return status_;
}

void ContainerEngine::SetStatus(const std::string& text)
{
    std::lock_guard<std::mutex> lock(statusMutex_);
    status_ = text;
}

void ContainerEngine::SetTaskStateUnlessStopped(int state)
{
    int current = taskState_.load();
    // A failed exchange reloads current, so a stop stored in the meantime ends the loop and is
    // left in place.
    while (current != TASK_STOP_REQUESTED && !taskState_.compare_exchange_weak(current, state)) {
    }
}

} // namespace orvane
