#pragma once
// What the whole-file scan has seen so far, read by the window while it runs.

#include <atomic>
#include <cstdint>

namespace orvane {

struct ScanCounters {
    std::atomic<uint64_t> offset{0};
    std::atomic<uint64_t> metadataSectors{0};
    std::atomic<uint64_t> compressedBlocks{0};
};

} // namespace orvane
