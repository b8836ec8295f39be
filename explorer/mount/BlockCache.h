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

#include "BlockBufferPool.h"
#include "CachedBlock.h"
#include "ReadResult.h"

namespace orvane {

class BlockCache {
public:
    using Key = std::pair<uint64_t, uint64_t>;     // (source, block)
    using Loader = std::function<std::shared_ptr<const CachedBlock>()>;

    // Blocks dropped from the cache give their buffers back to a pool of at
    // most `keptBuffers`, which new blocks of the same size take first.
    explicit BlockCache(uint64_t capacityBytes, size_t keptBuffers = 16)
        : capacity_(capacityBytes), buffers_(BlockBufferPool::Make(keptBuffers))
    {
    }

    // A block of `length` bytes to decode into, in a buffer used before where one waits.
    std::shared_ptr<CachedBlock> NewBlock(size_t length) { return buffers_->Take(length); }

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
    const std::shared_ptr<BlockBufferPool> buffers_;
    mutable std::mutex mutex_;
    std::condition_variable decoded_;
    std::map<Key, Entry> entries_;
    std::list<Key> ages_;                               // most recently used first
    uint64_t bytes_ = 0;
};

} // namespace orvane
