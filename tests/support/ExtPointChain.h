#pragma once
// The chain the restore point tests read: a full backup and two increments
// of one machine. Its disk is an ext4 file system made by mke2fs -d at each
// point (a file rewritten, one added at point 2, one kept); settings.txt is
// replaced whole by the last increment, and added.txt comes at point 2.

#include <map>
#include <string>
#include <vector>

#include "BackupChain.h"

namespace orvane::testing {

class ExtPointChain {
public:
    static constexpr uint32_t kBlock = 0x10000;

    // Makes the disks of the three points under `work`: "" when done, else what mke2fs said.
    std::string Make(const std::string& work);
    // Writes the container of point `number` (1 to 3) at `path`.
    BuiltContainer WritePoint(int number, const std::string& path) const;
    // The path of machine file `name` in every container of the chain.
    std::string Stored(const std::string& name) const { return BackupChain::PathOf(identity, name); }

    BuilderOptions options;
    ChainIdentity identity;
    std::map<std::string, std::string> trees[3];   // the disk's files at each point
    ChainFiles states[3];                          // the machine's files at each point
    ChainPoint points[3];
};

} // namespace orvane::testing
