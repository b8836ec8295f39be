#pragma once
// A chain of restore points of one machine in one backup: a full backup and
// the increments after it, ordered by point number (the creation time breaks
// ties). A later full (an active full) starts a new chain. A chain whose
// full, or some point between, is not among the files says so: the blocks
// only those files held cannot be read.

#include <cstdint>
#include <string>
#include <vector>

#include "BackupSetEntry.h"
#include "RestorePoint.h"

namespace orvane {

class PointChain {
public:
    std::string backupId;
    std::string objectId;
    std::string jobName;
    std::string machineName;
    std::string operatingSystem;
    std::vector<RestorePoint> points;   // oldest first
    std::vector<std::string> notes;     // what is missing from the chain, in the order of its points

    // The chains the entries with a summary form, ordered by backup, machine
    // and first point.
    static std::vector<PointChain> Group(const std::vector<BackupSetEntry>& entries);

    // The point numbered `number`, or null.
    const RestorePoint* Find(uint64_t number) const;
    const RestorePoint* Latest() const { return points.empty() ? nullptr : &points.back(); }
};

} // namespace orvane
