#pragma once
// Disk images partitioned by sfdisk at test time, and the partitions The
// Sleuth Kit's mmls finds in an image, for checking a reader against both.

#include <cstdint>
#include <string>
#include <vector>

namespace orvane::testing {

struct ListedPartition {
    uint64_t start = 0;           // LBA
    uint64_t length = 0;          // sectors
    std::string description;      // mmls's description ("Linux (0x83)"), empty for GPT entries without one
};

// A sparse image of `bytes` laid out by `sfdisk` from `script` (its input
// format: "label: dos\nstart=2048, size=8192, type=7\n"); false when sfdisk
// is missing or refuses.
bool MakePartitionedImage(const std::string& path, uint64_t bytes, const std::string& script);

// The allocated partitions mmls lists, in its order: neither the table
// entries it shows as Meta (tables, extended containers) nor unallocated runs.
std::vector<ListedPartition> MmlsPartitions(const std::string& image);

} // namespace orvane::testing
