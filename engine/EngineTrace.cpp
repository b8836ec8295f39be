/*
 * Formats printf-style trace text and sends it, under a mutex, to a replaceable sink that writes
 * to standard error by default. Trace lines can also be appended to a file. Each switch is checked
 * before formatting, so disabled output costs no formatting.
 */
#include "EngineTrace.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace orvane {

namespace {

std::string formatText(const char* format, va_list args)
{
    va_list copy;
    // vsnprintf consumes its va_list, so the sizing pass uses a copy and the original stays valid
    // for the second pass.
    va_copy(copy, args);
    int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    // Empty output or a formatting error (a negative length) yields an empty string.
    if (length <= 0)
        return {};
    std::vector<char> buffer(size_t(length) + 1);
    std::vsnprintf(buffer.data(), buffer.size(), format, args);
    return std::string(buffer.data(), size_t(length));
}

} // namespace

EngineTrace::EngineTrace()
{
    sink_ = [](const std::string& text) {
        std::fwrite(text.data(), 1, text.size(), stderr);
        std::fflush(stderr);
    };
}

void EngineTrace::SetSink(Sink sink)
{
    std::lock_guard<std::mutex> lock(mutex_);
    sink_ = std::move(sink);
}

void EngineTrace::SetFilePath(const std::string& path)
{
    std::lock_guard<std::mutex> lock(mutex_);
    filePath_ = path;
}

void EngineTrace::Line(const char* format, ...)
{
    if (console_ <= 0 && file_ <= 0)
        return;
    va_list args;
    va_start(args, format);
    std::string text = formatText(format, args) + "\n";
    va_end(args);
    std::lock_guard<std::mutex> lock(mutex_);
    if (console_ > 0)
        sink_(text);
    if (file_ > 0 && !filePath_.empty()) {
        // The file is opened in append mode and closed for each line, so nothing stays open
        // between lines. If the path cannot be opened, the line is dropped silently.
        if (FILE* log = std::fopen(filePath_.c_str(), "a")) {
            std::fwrite(text.data(), 1, text.size(), log);
            std::fclose(log);
        }
    }
}

void EngineTrace::ConsoleText(const char* format, ...)
{
    if (console_ <= 0)
        return;
    va_list args;
    va_start(args, format);
    std::string text = formatText(format, args);
    va_end(args);
    std::lock_guard<std::mutex> lock(mutex_);
    sink_(text);
}

void EngineTrace::Developer(const char* format, ...)
{
    if (!developerLines_)
        return;
    va_list args;
    va_start(args, format);
    std::string text = formatText(format, args);
    va_end(args);
    std::lock_guard<std::mutex> lock(mutex_);
    sink_(text);
}

} // namespace orvane
