/*
 * Turns a ReadProblem into the word the window and command line show, and a ReadResult into that
 * word followed by where the problem lies.
 */
#include "ReadResult.h"

namespace orvane {

const char* ReadProblemWord(ReadProblem problem)
{
    switch (problem) {
    case ReadProblem::None:
        return "ok";
    case ReadProblem::Absent:
        return "absent";
    case ReadProblem::Unreadable:
        return "cannot read";
    case ReadProblem::Corrupt:
        return "damaged";
    case ReadProblem::Unsupported:
        return "not supported yet";
    }
    // Reached only for a value outside the named kinds, since each named kind returns inside the
    // switch.
    return "unknown";
}

std::string ReadResult::Text() const
{
    if (ok())
        return "ok";
    return what.empty() ? std::string(ReadProblemWord(problem)) : std::string(ReadProblemWord(problem)) + ": " + what;
}

} // namespace orvane
