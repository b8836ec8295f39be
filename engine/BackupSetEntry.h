#pragma once
// One file given as part of a backup set: where it is, and what its summary
// says, or why it has none (not a container, cannot be opened, no readable
// summary.xml).

#include <string>

#include "BackupSummary.h"

namespace orvane {

struct BackupSetEntry {
    std::string path;
    std::string name;                  // the file's own name, as the folder lists it
    bool hasSummary = false;
    std::string problem;               // why it is not part of any chain
    BackupSummary summary;
};

} // namespace orvane
