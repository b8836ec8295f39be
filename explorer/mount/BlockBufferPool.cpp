/*
 * Recycles block buffers by length. Make builds the pool in a shared_ptr because Take calls
 * shared_from_this. Each block Take returns has a deleter that holds the pool and gives the buffer
 * back, so the pool outlives its blocks.
 */
#include "BlockBufferPool.h"

namespace orvane {

std::shared_ptr<BlockBufferPool> BlockBufferPool::Make(size_t keptBuffers)
{
    // Uses plain new because the constructor is private, which make_shared cannot reach.
    return std::shared_ptr<BlockBufferPool>(new BlockBufferPool(keptBuffers));
}

std::shared_ptr<CachedBlock> BlockBufferPool::Take(size_t length)
{
    std::unique_ptr<uint8_t[]> bytes;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The search runs newest first, and next(buffer).base() turns the reverse iterator into a
        // forward iterator to the same element for erase.
        for (auto buffer = waiting_.rbegin(); buffer != waiting_.rend(); ++buffer)
            if (buffer->length == length) {
                bytes = std::move(buffer->bytes);
                waiting_.erase(std::next(buffer).base());
                break;
            }
    }
    if (!bytes)
        bytes.reset(new uint8_t[length]);
    std::shared_ptr<BlockBufferPool> self = shared_from_this();
    return std::shared_ptr<CachedBlock>(new CachedBlock(std::move(bytes), length), [self](CachedBlock* block) {
        self->giveBack(std::move(block->bytes), block->size);
        delete block;
    });
}

void BlockBufferPool::giveBack(std::unique_ptr<uint8_t[]> bytes, size_t length)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Once kept_ buffers wait, a returned buffer is freed when bytes goes out of scope.
    if (waiting_.size() < kept_)
        waiting_.push_back({std::move(bytes), length});
}

size_t BlockBufferPool::WaitingBuffers() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return waiting_.size();
}

} // namespace orvane
