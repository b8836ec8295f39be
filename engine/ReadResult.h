#pragma once
// The outcome of a read or a walk over the container or a stored disk: beside
// success, what kind of trouble was met and where. The window and the command
// line word the kinds differently ("damaged", "cannot read", "not supported
// yet"), and a recovery tool must never pass zeros off as data.

#include <cstdint>
#include <string>

namespace orvane {

enum class ReadProblem {
    None = 0,
    Absent,        // nothing is stored there: a block an increment leaves out, a bank that does not exist
    Unreadable,    // the file could not deliver the bytes (short read, I/O error, past its end)
    Corrupt,       // the bytes are there but fail a check or do not decode
    Unsupported,   // a feature this version does not read
};

// "absent", "cannot read", "damaged", "not supported yet".
const char* ReadProblemWord(ReadProblem problem);

struct ReadResult {
    ReadProblem problem = ReadProblem::None;
    uint64_t bytes = 0;        // bytes delivered into the caller's buffer (zeros where a problem lies)
    std::string what;          // where the first problem lies: "page 12 of bank 3", "block 7 (offset 7340032)"

    bool ok() const { return problem == ReadProblem::None; }

    static ReadResult Ok(uint64_t bytes = 0) { return {ReadProblem::None, bytes, {}}; }
    static ReadResult Failed(ReadProblem problem, std::string what, uint64_t bytes = 0)
    {
        return {problem, bytes, std::move(what)};
    }
    // Keeps the first problem met by a read that goes on past it.
    void Note(ReadProblem kind, const std::string& where)
    {
        if (problem == ReadProblem::None) {
            problem = kind;
            what = where;
        }
    }
    void Merge(const ReadResult& part)
    {
        bytes += part.bytes;
        if (!part.ok())
            Note(part.problem, part.what);
    }
    // "damaged: block 7 (offset 7340032)".
    std::string Text() const;
};

} // namespace orvane
