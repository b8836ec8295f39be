#pragma once
// What compiling or loading a stored file's allocation comes to. The two that
// leave no records are not failed reads but damaged metadata, and the window
// and the command line word them apart.

namespace orvane {

enum class AllocationOutcome {
    RecordsAvailable,   // the file's block records are in hand
    InconsistentFile,   // its block tables list no block the blockstore holds ("Inconsistent File")
    NoTables,           // it has no block tables ("Inconsistent Root Record")
};

} // namespace orvane
