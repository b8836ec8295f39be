#pragma once
// Writes a folder's listing, or its whole subtree's, as CSV (ListingCsv) on
// a walk that can be stopped: the explorer's "Export Listing" and
// `orvane-cli disk ls --csv` write the same bytes. A subtree's rows name each
// entry by its path from the listed folder.

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "NodeTree.h"
#include "TaskContext.h"

namespace orvane {

struct ExportResult {
    uint64_t rows = 0;
    bool stopped = false;
    std::vector<std::string> problems;   // folders that could not be read
    std::string writeError;              // the output could not be written
    // Every row is there: nothing stopped the walk, left a folder out or failed to write.
    bool complete() const { return !stopped && problems.empty() && writeError.empty(); }
    // "1234 rows", with "stopped", the folders left out or the write error when they apply.
    std::string Summary() const;
};

class ListingExport {
public:
    static ExportResult Write(NodeTree& tree, uint64_t folder, bool recursive, std::ostream& out, TaskContext& task);
    // Into the file at `path`; a file that could not be written whole is removed.
    static ExportResult WriteFile(NodeTree& tree, uint64_t folder, bool recursive, const std::string& path,
                                  TaskContext& task);
};

} // namespace orvane
