#pragma once
// One decoded block of a mount's cache. Its memory is not cleared when made:
// the decode fills it.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "ReadResult.h"

namespace orvane {

struct CachedBlock {
    explicit CachedBlock(size_t length) : bytes(new uint8_t[length]), size(length) {}
    CachedBlock(std::unique_ptr<uint8_t[]> buffer, size_t length) : bytes(std::move(buffer)), size(length) {}

    std::unique_ptr<uint8_t[]> bytes;
    size_t size;
    ReadResult verdict;          // how the block read: ok, or why (its bytes are zeros then)
};

} // namespace orvane
