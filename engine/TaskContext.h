#pragma once
// What a long operation is told by its caller: where its log lines, status
// text and progress go, and how it learns that a stop was asked for. The
// operation writes no shared field itself; a Task (Task.h) keeps what it is
// told for the window that observes it, the command line draws its progress
// line, and a test records every call.

#include <functional>
#include <string>

namespace orvane {

struct TaskContext {
    std::function<void(const std::string&)> line;     // one log line
    std::function<void(const std::string&)> status;   // the status text
    std::function<void(int)> progress;                // 0..100
    std::function<bool()> stopRequested;

    void Line(const std::string& text) const
    {
        if (line)
            line(text);
    }
    void Status(const std::string& text) const
    {
        if (status)
            status(text);
    }
    void Progress(int percent) const
    {
        if (progress)
            progress(percent);
    }
    bool StopRequested() const { return stopRequested && stopRequested(); }

    // A context that reports nowhere and never stops.
    static TaskContext& Silent()
    {
        static TaskContext silent;
        return silent;
    }
};

} // namespace orvane
