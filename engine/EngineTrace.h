#pragma once
// The engine's diagnostic trace. Two switches, both off by default: the console
// switch prints each line to the console sink, the file switch appends it to
// "debug.log" in the current working directory. A few developer lines bypass the
// switches and always go to the console sink unless the front end silences them.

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
    int ConsoleSwitch() const { return console_; }
    // Where console lines and developer lines go (standard output by default).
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
    std::atomic<bool> developerLines_{true};
    std::mutex mutex_;
    Sink sink_;
};

} // namespace orvane
