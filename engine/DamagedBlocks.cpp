/*
 * A map from offset to reason, guarded by one mutex that every method takes; List returns a copy,
 * so callers read it without holding the lock.
 */
#include "DamagedBlocks.h"

namespace orvane {

void DamagedBlocks::Note(uint64_t offset, const std::string& reason)
{
    std::lock_guard<std::mutex> lock(mutex_);
    blocks_.emplace(offset, reason);
}

uint64_t DamagedBlocks::Count() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return blocks_.size();
}

std::map<uint64_t, std::string> DamagedBlocks::List() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return blocks_;
}

void DamagedBlocks::Clear()
{
    std::lock_guard<std::mutex> lock(mutex_);
    blocks_.clear();
}

} // namespace orvane
