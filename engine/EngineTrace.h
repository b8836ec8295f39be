#pragma once
// The engine's diagnostic trace. Two switches, both off by default: the console
// switch prints each line to the console sink (standard error unless the front
// end gives another), the file switch appends it to the trace file the front end
// names (nothing is written while it names none). A few developer lines have a
// switch of their own, also off: a program prints nothing unless asked to.

#include <atomic>
#include <functional>
#include <mutex>
#include <string>

namespace orvane {

class EngineTrace {
public:
    using Sink = std::function<void(const std::string&)>;

    EngineTrace();

    void SetConsole(int on) { console_ = on; }
    void SetFile(int on) { file_ = on; }
    // The file the file switch appends to; empty writes no file.
    void SetFilePath(const std::string& path);
    int ConsoleSwitch() const { return console_; }
    // Where console lines and developer lines go (standard error by default).
    void SetSink(Sink sink);
    void SetDeveloperLines(bool on) { developerLines_ = on; }

    // A trace line (printf format); a newline is added.
    void Line(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Raw text written to the console sink only while the console switch is on.
    void ConsoleText(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // A developer line written regardless of the switches (text carries its own newline).
    void Developer(const char* format, ...) __attribute__((format(printf, 2, 3)));

private:
    std::atomic<int> console_{0};
    std::atomic<int> file_{0};
    std::atomic<bool> developerLines_{false};
    std::mutex mutex_;
    Sink sink_;
    std::string filePath_;
};

} // namespace orvane
