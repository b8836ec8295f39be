/*
 * A shared LRU cache in which a key's entry exists with a null block while one thread decodes it.
 * Other threads wait on decoded_ until that entry is filled or removed. The ages_ list orders the
 * keys, and bytes_ counts only finished blocks.
 */
#include "BlockCache.h"

namespace orvane {

std::shared_ptr<const CachedBlock> BlockCache::Get(const Key& key, const Loader& load)
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        auto found = entries_.find(key);
        if (found == entries_.end())
            break;
        if (found->second.block) {
            ages_.splice(ages_.begin(), ages_, found->second.age);
            return found->second.block;
        }
        // Waiters are woken by notify_all and look the key up again. If the load failed, the entry
        // is gone and a waiter becomes the new loader.
        decoded_.wait(lock);
    }
    ages_.push_front(key);
    // The placeholder is inserted before unlocking, so others see the block as being decoded.
    entries_.emplace(key, Entry{nullptr, ages_.begin()});
    lock.unlock();

    std::shared_ptr<const CachedBlock> block;
    try {
        block = load();
    } catch (...) {
        lock.lock();
        // The placeholder is removed before rethrowing, so waiters do not wait forever.
        ages_.erase(entries_.at(key).age);
        entries_.erase(key);
        decoded_.notify_all();
        throw;
    }
    lock.lock();
    entries_.at(key).block = block;
    bytes_ += block->size;
    // Eviction can drop even the newest block when it alone exceeds capacity, but the caller still
    // gets it.
    evictBeyondCapacity();
    decoded_.notify_all();
    return block;
}

// The oldest decoded blocks go; blocks being decoded stay (their waiters need them).
void BlockCache::evictBeyondCapacity()
{
    auto oldest = ages_.end();
    while (bytes_ > capacity_ && oldest != ages_.begin()) {
        --oldest;
        auto entry = entries_.find(*oldest);
        // Placeholders are stepped over, and eviction continues with the next older entry.
        if (!entry->second.block)
            continue;
        bytes_ -= entry->second.block->size;
        entries_.erase(entry);
        oldest = ages_.erase(oldest);
    }
}

bool BlockCache::Holds(const Key& key) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_.count(key) != 0;
}

uint64_t BlockCache::CachedBytes() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return bytes_;
}

} // namespace orvane
