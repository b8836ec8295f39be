#include "Interrupt.h"

#include <atomic>
#include <csignal>
#include <cstdint>
#include <ctime>
#include <cstdlib>

#include "Commands.h"

namespace orvane::cli {

namespace {

std::atomic<bool> interrupted{false};
std::atomic<int64_t> firstInterruptMs{0};
struct sigaction previousInt {};
struct sigaction previousTerm {};

// A second interrupt is a wish to end at once; one that follows the first
// within a second is the same wish delivered twice (a signal sent to the
// process and to its group, or a key pressed twice).
constexpr int64_t kSameInterruptMs = 1000;

int64_t monotonicMs()
{
    struct timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);   // async-signal-safe
    return int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

extern "C" void onInterrupt(int)
{
    const int64_t now = monotonicMs();
    if (!interrupted.exchange(true)) {
        firstInterruptMs = now;
        return;
    }
    if (now - firstInterruptMs.load() >= kSameInterruptMs)
        std::_Exit(kExitStopped);
}

} // namespace

InterruptStopsCommand::InterruptStopsCommand()
{
    interrupted = false;
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, &previousInt);
    ::sigaction(SIGTERM, &action, &previousTerm);
}

InterruptStopsCommand::~InterruptStopsCommand()
{
    ::sigaction(SIGINT, &previousInt, nullptr);
    ::sigaction(SIGTERM, &previousTerm, nullptr);
}

bool InterruptStopsCommand::StopAsked()
{
    return interrupted.load();
}

} // namespace orvane::cli
