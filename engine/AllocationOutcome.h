#pragma once
// What compiling or loading a stored file's allocation comes to. The two that
// leave no records are not failed reads but damaged metadata, and the window
// and the command line word them apart.

#include <string>

namespace orvane {

enum class AllocationOutcome {
    RecordsAvailable,   // the file's block records are in hand
    InconsistentFile,   // its block tables list no block the blockstore holds ("Inconsistent File")
    NoTables,           // it has no block tables ("Inconsistent Root Record")
};

// Why a compile left no records, as the command line, the saves and the mount say it.
inline std::string AllocationOutcomeText(AllocationOutcome outcome)
{
    switch (outcome) {
    case AllocationOutcome::InconsistentFile:
        return "Inconsistent File: its block tables resolve to no block";
    case AllocationOutcome::NoTables:
        return "Inconsistent Root Record: its block table reference leads to no block table";
    case AllocationOutcome::RecordsAvailable:
        break;
    }
    return "the block list cannot be compiled";
}

} // namespace orvane
