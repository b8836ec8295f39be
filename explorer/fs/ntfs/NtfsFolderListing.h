#pragma once
// The children of an NTFS folder, gathered from the nodes of its file name
// index ($I30): the node in the index root and every index record of the
// index allocation. Each entry's key is the child's $FILE_NAME. DOS (8.3)
// names are left out, as is a child already listed: stale index records can
// repeat entries.

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "ByteSpan.h"
#include "NodeEntry.h"

namespace orvane {

class NtfsFolderListing {
public:
    explicit NtfsFolderListing(uint64_t folder) : folder_(folder) {}

    // Appends the entries of the index node whose header starts at `header`
    // within `bytes`. Returns "" or the fault that ended the node early.
    std::string addNode(ByteSpan bytes, size_t header);

    std::vector<NodeEntry>& entries() { return entries_; }

private:
    uint64_t folder_;
    std::vector<NodeEntry> entries_;
    std::unordered_set<uint64_t> listed_;
};

// NTFS time (100 ns units since 1601) as seconds since 1970, in 64 bits.
int64_t NtfsTimeToUnix(uint64_t time);

} // namespace orvane
