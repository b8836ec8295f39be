#pragma once
// Virtual disks are addressed in sectors of 512 bytes: partition tables,
// extents and the LBAs of the readers' messages all count in them.

#include <cstdint>

namespace orvane {

constexpr uint64_t kDiskSectorSize = 512;

} // namespace orvane
