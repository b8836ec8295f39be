/*
 * Sizes, clears and marks the per-MiB map; Mark ORs its bit into the cell atomically, so marks
 * from several threads all stay.
 */
#include "DataMap.h"

#include "ContainerFormat.h"

namespace orvane {

void DataMap::Allocate(uint64_t containerSize)
{
    const uint64_t length = containerSize >> 20;
    // One cell more than length: a 3.5 MiB container gets cells 0 to 3, and cell 3 holds the
    // partial last MiB.
    cells_.reset(new std::atomic<uint8_t>[length + 1]);
    for (uint64_t i = 0; i <= length; ++i)
        cells_[i].store(0, std::memory_order_relaxed);
    containerSize_ = containerSize;
    length_ = length;
    lastPosition_ = 0;
}

void DataMap::Release()
{
    length_ = 0;
    containerSize_ = 0;
    lastPosition_ = 0;
    cells_.reset();
}

void DataMap::Mark(uint64_t offset, uint8_t bit)
{
    if (!cells_ || offset > containerSize_)
        return;
    const uint64_t index = offset >> 20;
    cells_[index].fetch_or(bit, std::memory_order_relaxed);
    lastPosition_ = index;
}

} // namespace orvane
