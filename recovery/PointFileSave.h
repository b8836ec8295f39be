#pragma once
// Saves a byte range of a stored file as it stood at a restore point into a
// plain file: what the range needs is measured before anything is written
// (its blocks, those no file of the chain holds, the bytes the chain holds
// for it), then the range is written through an ObjectDump, each block read
// from the newest file of the chain that holds it and checked there. Blocks
// no file of the chain holds are zeros and named by number; blocks that fail
// their check are zeros and named with why. The command line's extract
// --point and the window's save of a point's file both run it and say the
// lines it makes, so their outputs and texts are the same.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "ObjectDump.h"
#include "PointFileSource.h"
#include "TaskContext.h"

namespace orvane {

class PointFileSave {
public:
    // What the written output is.
    enum class Outcome {
        Stored,       // the stored data, every byte
        Holes,        // zeros stand for blocks no file of the chain holds
        Damaged,      // zeros stand for blocks that could not be read or failed their check
        NotWritten,   // the output could not be written
        Stopped,      // the save was asked to stop; the output is cut short
    };

    struct Coverage {
        uint64_t blocks = 0;      // blocks the range touches
        uint64_t absent = 0;      // of those, blocks no file of the chain holds
        uint64_t heldBytes = 0;   // at most the bytes of the range the chain holds
    };

    // `source` is open at the point; `pointFile` is the point's own container
    // (the output must never be a container, which the caller checks).
    PointFileSave(PointFileSource& source, std::string pointFile);

    Coverage CoverageOf(uint64_t start, uint64_t end) const;
    // "its directory item claims 99 bytes, but the block lists of its chain
    // cover 64": said when ClaimsMoreThanListed(end) of the source.
    std::string OverclaimText() const;

    // Writes [start, end); the blocks that fail their check are collected
    // (a block fetched twice is named once).
    ObjectDump::Result Write(const std::string& output, uint64_t start, uint64_t end, ObjectDump::Pieces pieces,
                             TaskContext& task);

    Outcome outcome() const;
    uint64_t BytesWritten() const { return written_; }
    const std::string& ErrorText() const { return error_; }
    const std::map<uint64_t, std::string>& FailedBlocks() const { return failedBlocks_; }
    // The blocks of the range last written that no file of the chain holds.
    uint64_t AbsentBlocks() const { return absent_; }
    // "0-7, 12, 40-41", the first runs of those blocks ("..." past them).
    std::string AbsentRunsText() const;
    // "Wrote 300 bytes of /folder/disk.img at point 3, Job.vib (bytes 0-299
    // of 300) to out.img", for the file at `shownPath` saved at `pointText`.
    std::string WroteLine(const std::string& shownPath, const std::string& pointText, const std::string& output) const;
    // The lines that say what of the output is not the stored data, each to
    // be prefixed with the file's name: the absent blocks, then each block
    // that failed.
    std::vector<std::string> ProblemLines() const;

private:
    PointFileSource& source_;
    std::string pointFile_;
    std::map<uint64_t, std::string> failedBlocks_;
    ObjectDump::Result result_ = ObjectDump::Written;
    uint64_t start_ = 0;
    uint64_t end_ = 0;
    uint64_t absent_ = 0;
    uint64_t written_ = 0;
    std::string error_;
};

} // namespace orvane
