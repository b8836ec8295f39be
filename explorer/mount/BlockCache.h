#pragma once
// Decoded blocks of the files a mount shows, shared by all of them and bounded
// in bytes: the least recently used blocks are dropped first. A block that one
// thread is decoding is waited for by the others that want it, never decoded
// twice at once. Readers keep a block they hold alive after it is dropped, so
// the bound counts what the cache keeps, not what readers are copying out.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "ReadResult.h"

namespace orvane {

// One decoded block. Its memory is not cleared when made: the decode fills it.
struct CachedBlock {
    explicit CachedBlock(size_t length) : bytes(new uint8_t[length]), size(length) {}

    std::unique_ptr<uint8_t[]> bytes;
    size_t size;
    ReadResult verdict;          // how the block read: ok, or why (its bytes are zeros then)
};

class BlockCache {
public:
    using Key = std::pair<uint64_t, uint64_t>;     // (source, block)
    using Loader = std::function<std::shared_ptr<const CachedBlock>()>;

    explicit BlockCache(uint64_t capacityBytes) : capacity_(capacityBytes) {}

    // The block for `key`: from the cache, or from `load` (run on this thread,
    // outside the lock) when no one holds or is decoding it.
    std::shared_ptr<const CachedBlock> Get(const Key& key, const Loader& load);
    // True when the block is cached or being decoded.
    bool Holds(const Key& key) const;
    uint64_t CachedBytes() const;

private:
    struct Entry {
        std::shared_ptr<const CachedBlock> block;     // null while it is decoded
        std::list<Key>::iterator age;
    };
    void evictBeyondCapacity();

    const uint64_t capacity_;
    mutable std::mutex mutex_;
    std::condition_variable decoded_;
    std::map<Key, Entry> entries_;
    std::list<Key> ages_;                               // most recently used first
    uint64_t bytes_ = 0;
};

} // namespace orvane
