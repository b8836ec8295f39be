/*
 * Hands out piece indexes and buffers under one mutex and one condition variable, and every change
 * wakes all waiters with notify_all. Readers Claim the next index with a free buffer, then Deliver
 * the filled piece into the ready map. The writer Takes pieces by index in turn and Releases each
 * buffer, which lets a waiting Claim go on.
 */
#include "PipelineBuffers.h"

namespace orvane {

PipelineBuffers::PipelineBuffers(size_t buffers, size_t bufferSize, uint64_t count) : count_(count)
{
    storage_.resize(buffers, std::vector<uint8_t>(bufferSize));
    for (auto& buffer : storage_)
        free_.push_back(buffer.data());
}

bool PipelineBuffers::Claim(uint64_t& index, uint8_t*& buffer)
{
    std::unique_lock<std::mutex> lock(mutex_);
    // A claim waits only while pieces remain and no buffer is free; with four buffers, a fifth
    // claim waits until the writer's first Release.
    changed_.wait(lock, [this] { return ending_ || next_ >= count_ || !free_.empty(); });
    if (ending_ || next_ >= count_)
        return false;
    index = next_++;
    buffer = free_.back();
    free_.pop_back();
    return true;
}

void PipelineBuffers::Deliver(uint64_t index, Piece piece)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ready_.emplace(index, std::move(piece));
    }
    changed_.notify_all();
}

PipelineBuffers::Piece PipelineBuffers::Take(uint64_t index)
{
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return ready_.count(index) != 0; });
    auto it = ready_.find(index);
    Piece piece = std::move(it->second);
    ready_.erase(it);
    return piece;
}

void PipelineBuffers::Release(uint8_t* buffer)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        free_.push_back(buffer);
    }
    changed_.notify_all();
}

void PipelineBuffers::End()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ending_ = true;
    }
    changed_.notify_all();
}

} // namespace orvane
