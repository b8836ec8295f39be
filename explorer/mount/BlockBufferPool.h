#pragma once
// Block buffers given back when the last holder of a decoded block lets it
// go, and handed out again for the next block of the same size: a mount that
// streams a disk decodes into memory it already has instead of asking the
// system for fresh pages (each a fault and a clearing) for every block. At
// most `keptBuffers` buffers wait here; the rest are freed.

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "CachedBlock.h"

namespace orvane {

class BlockBufferPool : public std::enable_shared_from_this<BlockBufferPool> {
public:
    static std::shared_ptr<BlockBufferPool> Make(size_t keptBuffers);

    // A block of `length` bytes (not cleared) whose buffer comes back here
    // when its last holder drops it; the pool lives as long as its blocks.
    std::shared_ptr<CachedBlock> Take(size_t length);
    size_t WaitingBuffers() const;

private:
    explicit BlockBufferPool(size_t keptBuffers) : kept_(keptBuffers) {}
    void giveBack(std::unique_ptr<uint8_t[]> bytes, size_t length);

    const size_t kept_;
    mutable std::mutex mutex_;
    struct Buffer {
        std::unique_ptr<uint8_t[]> bytes;
        size_t length;
    };
    std::vector<Buffer> waiting_;
};

} // namespace orvane
