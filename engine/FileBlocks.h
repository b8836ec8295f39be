#pragma once
// The blocks a stored file of `bytes` bytes spans at the container's block
// size: a last block only partly used is a block all the same. The container
// says the block size; nothing else may assume one.

#include <cstdint>

namespace orvane {

inline uint64_t BlocksSpanned(uint64_t bytes, uint32_t blockSize)
{
    if (blockSize == 0)
        return 0;
    return bytes / blockSize + (bytes % blockSize != 0 ? 1 : 0);
}

} // namespace orvane
