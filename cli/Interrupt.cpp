#include "Interrupt.h"

#include <atomic>
#include <csignal>
#include <cstdlib>

#include "Commands.h"

namespace orvane::cli {

namespace {

std::atomic<bool> interrupted{false};
struct sigaction previousInt {};
struct sigaction previousTerm {};

extern "C" void onInterrupt(int)
{
    if (interrupted.exchange(true))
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
