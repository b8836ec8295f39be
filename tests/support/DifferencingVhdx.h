#pragma once
// Differencing VHDX files for tests. qemu-img writes no differencing VHDX, so
// one is made from two dynamic files it wrote of the same disk size and block
// size: the child's file parameters say it has a parent, a parent locator
// names the parent's paths and its data write GUID, the child's blocks whose
// bytes equal the parent's are left to the parent (not present), and one block
// may keep only the sectors that differ (partially present, through a sector
// bitmap block appended to the file). Written from the format's layout,
// independently of the reader under test.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvane::testing {

struct DifferencingVhdx {
    std::vector<std::string> parentPaths;       // locator values: relative_path, then absolute_win32_path
    std::optional<uint64_t> partialBlock;       // a block kept sector by sector
    std::string linkage;                        // the parent's data write GUID unless given
};

// Turns `child` (the file) into a differencing disk of `parent` (the file);
// `childDisk` and `parentDisk` are the disks they hold. The blocks must be 1 MiB
// or more and the logical sectors 512 bytes.
void MakeDifferencingVhdx(std::vector<uint8_t>& child, const std::vector<uint8_t>& childDisk,
                          const std::vector<uint8_t>& parent, const std::vector<uint8_t>& parentDisk,
                          const DifferencingVhdx& how);

// `qemu-img convert -f raw -O vhdx OPTIONS RAW VHDX`: "" when it worked, else
// what qemu-img said (or that it is missing).
std::string ConvertToVhdx(const std::string& raw, const std::string& vhdx, const std::string& options = {});

// The data write GUID of the file's current header, as a parent linkage names it.
std::string VhdxDataWriteGuid(const std::vector<uint8_t>& file);

} // namespace orvane::testing
