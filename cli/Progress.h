#pragma once
// One updating line on standard error while long work runs ("extract: 42%",
// redrawn after a carriage return and cleared at the end), drawn only when
// standard error is a terminal: redirected output gets no progress noise.

#include <atomic>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>

#include "TaskContext.h"

namespace orvane::cli {

class ProgressLine {
public:
    // `label` starts the line: "extract" draws "extract: 42%".
    explicit ProgressLine(std::string label);
    ~ProgressLine();
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    bool Shown() const { return stream_ != nullptr; }
    // Redraws when the percent (clamped to 0-100) changed. Safe from any thread.
    void Update(int percent);
    // A new label for the next stage; its first Update draws it.
    void SetLabel(const std::string& label);
    // Removes the line; a later Update draws it again.
    void Clear();

    // The context a command hands its long operation: progress draws this
    // line, log lines go to standard error only with `traceLines`, and
    // nothing asks it to stop.
    TaskContext Task(bool traceLines);

private:
    void drawLocked();

    std::mutex mutex_;
    std::FILE* stream_ = nullptr;
    std::string label_;
    int percent_ = -1;
    size_t drawnWidth_ = 0;
};

} // namespace orvane::cli
