#pragma once
// A task context that records every report of an operation, and can ask it to
// stop once its progress reaches a given percentage.

#include <string>
#include <vector>

#include "TaskContext.h"

namespace orvane::testing {

class TaskRecorder {
public:
    explicit TaskRecorder(int stopAtPercent = -1) : stopAt_(stopAtPercent)
    {
        context.line = [this](const std::string& text) { lines.push_back(text); };
        context.status = [this](const std::string& text) { statuses.push_back(text); };
        context.progress = [this](int percent) {
            progress.push_back(percent);
            stop_ = stop_ || (stopAt_ >= 0 && percent >= stopAt_);
        };
        context.stopRequested = [this] {
            ++stopChecks;
            return stop_;
        };
    }
    TaskRecorder(const TaskRecorder&) = delete;
    TaskRecorder& operator=(const TaskRecorder&) = delete;

    bool ProgressIsMonotone() const
    {
        for (size_t i = 1; i < progress.size(); ++i)
            if (progress[i] < progress[i - 1] || progress[i] > 100 || progress[i - 1] < 0)
                return false;
        return true;
    }
    int LastProgress() const { return progress.empty() ? -1 : progress.back(); }

    TaskContext context;
    std::vector<std::string> lines;
    std::vector<std::string> statuses;
    std::vector<int> progress;
    int stopChecks = 0;

private:
    int stopAt_;
    bool stop_ = false;
};

} // namespace orvane::testing
