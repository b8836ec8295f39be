#pragma once
// A stretch of a file's logical blocks as its extent tree or block map gives
// it: on disk from `physical`, or a hole (an uninitialised extent) that reads
// as zeros. Logical blocks no run covers are holes too.

#include <cstdint>
#include <vector>

namespace orvane {

struct ExtBlockRun {
    uint64_t logical = 0;
    uint64_t physical = 0;
    uint64_t count = 0;
    bool hole = false;
};

// Appends `run`, joining it to the last run when it goes on where that one ends.
inline void AppendBlockRun(std::vector<ExtBlockRun>& runs, const ExtBlockRun& run)
{
    if (!runs.empty()) {
        ExtBlockRun& last = runs.back();
        const bool follows = last.hole == run.hole && last.logical + last.count == run.logical
                             && (run.hole || last.physical + last.count == run.physical);
        if (follows) {
            last.count += run.count;
            return;
        }
    }
    runs.push_back(run);
}

} // namespace orvane
