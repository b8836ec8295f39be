/*
 * Runs the writes of an AsyncBlockWriter on one worker thread that takes jobs from the queue in
 * submission order, all shared state guarded by one mutex and one condition variable. Buffers go
 * round: Acquire takes one from free_, Submit queues it, and run writes it and puts it back in
 * free_, waking any waiting producer. Finish sets closing_ and joins; the worker returns only once
 * the queue is empty, so every job submitted before it is handled first.
 */
#include "AsyncBlockWriter.h"

namespace orvane {

AsyncBlockWriter::AsyncBlockWriter(DumpOutput& output, size_t bufferSize, size_t buffers) : output_(output)
{
    storage_.resize(buffers, std::vector<uint8_t>(bufferSize));
    for (auto& buffer : storage_)
        free_.push_back(buffer.data());
    // Started only after the buffers exist, since run works on free_ and queue_ from the start.
    thread_ = std::thread(&AsyncBlockWriter::run, this);
}

AsyncBlockWriter::~AsyncBlockWriter()
{
    Finish();
}

uint8_t* AsyncBlockWriter::Acquire()
{
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return !free_.empty(); });
    uint8_t* buffer = free_.back();
    free_.pop_back();
    return buffer;
}

void AsyncBlockWriter::Submit(uint8_t* buffer, uint64_t offset, size_t length)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.push_back({buffer, offset, length});
    }
    changed_.notify_all();
}

bool AsyncBlockWriter::Finish()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closing_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable())
        thread_.join();
    return !Failed();
}

bool AsyncBlockWriter::Failed() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return failed_;
}

std::string AsyncBlockWriter::errorText() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return error_;
}

void AsyncBlockWriter::run()
{
    for (;;) {
        Job job{};
        {
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock, [this] { return closing_ || !queue_.empty(); });
            // Reached only when closing_ is set and nothing is queued, so queued jobs are still
            // written after Finish is called.
            if (queue_.empty())
                return;
            job = queue_.front();
            queue_.pop_front();
        }
        // After a failed write the rest is dropped, but buffers keep coming back.
        const bool ok = Failed() || output_.WriteAt(job.offset, job.buffer, job.length);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!ok && !failed_) {
                failed_ = true;
                error_ = output_.errorText();
            }
            free_.push_back(job.buffer);
        }
        changed_.notify_all();
    }
}

} // namespace orvane
