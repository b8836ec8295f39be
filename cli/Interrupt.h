#pragma once
// Ctrl-C (or SIGTERM) during a long command asks it to stop: the command's
// stop check sees StopAsked() and it ends, keeping what it did so far. A
// second Ctrl-C ends the process at once with the stopped status.

namespace orvane::cli {

class InterruptStopsCommand {
public:
    InterruptStopsCommand();
    ~InterruptStopsCommand();
    InterruptStopsCommand(const InterruptStopsCommand&) = delete;
    InterruptStopsCommand& operator=(const InterruptStopsCommand&) = delete;

    // Safe from any thread and from a signal handler's aftermath.
    static bool StopAsked();
};

} // namespace orvane::cli
