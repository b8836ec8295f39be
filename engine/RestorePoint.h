#pragma once
// One restore point of a chain: the file that holds it and the files reading
// it needs (the chain's full backup up to the point itself, oldest first),
// and what of the chain up to it is missing.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "BackupSummary.h"

namespace orvane {

struct RestorePoint {
    uint64_t number = 0;
    std::string createdUtc;
    size_t entry = 0;                  // index of its file in the set's entries
    std::vector<size_t> needs;         // set entries, the chain's first up to this one
    std::vector<std::string> missing;  // pieces of the chain up to here that are not among the files

    bool Complete() const { return missing.empty(); }
};

} // namespace orvane
