#include "Progress.h"

#include <algorithm>
#include <iostream>
#include <unistd.h>

namespace orvane::cli {

ProgressLine::ProgressLine(std::string label) : stream_(::isatty(2) ? stderr : nullptr), label_(std::move(label))
{
}

ProgressLine::~ProgressLine()
{
    Clear();
}

void ProgressLine::Update(int percent)
{
    percent = std::clamp(percent, 0, 100);
    std::lock_guard<std::mutex> lock(mutex_);
    if (!stream_ || percent == percent_)
        return;
    percent_ = percent;
    drawLocked();
}

void ProgressLine::SetLabel(const std::string& label)
{
    std::lock_guard<std::mutex> lock(mutex_);
    label_ = label;
    percent_ = -1;   // the next Update draws the new label
}

void ProgressLine::Clear()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!stream_ || drawnWidth_ == 0)
        return;
    // Blanks over what was drawn, so the next line starts on a clean row.
    std::fprintf(stream_, "\r%*s\r", int(drawnWidth_), "");
    std::fflush(stream_);
    drawnWidth_ = 0;
    percent_ = -1;
}

void ProgressLine::drawLocked()
{
    const std::string text = label_ + ": " + std::to_string(percent_) + "%";
    // Blanks after a shorter text cover the end of the longer one before it.
    const int pad = drawnWidth_ > text.size() ? int(drawnWidth_ - text.size()) : 0;
    std::fprintf(stream_, "\r%s%*s", text.c_str(), pad, "");
    std::fflush(stream_);
    drawnWidth_ = std::max(drawnWidth_, text.size());
}

TaskContext ProgressLine::Task(bool traceLines)
{
    TaskContext task;
    task.line = [this, traceLines](const std::string& text) {
        if (!traceLines)
            return;
        Clear();
        std::cerr << text << "\n";
    };
    task.progress = [this](int percent) { Update(percent); };
    task.stopRequested = [] { return false; };
    return task;
}

} // namespace orvane::cli
