/*
 * Runs a fixed set of worker threads that take (ticket, source) jobs from a bounded queue guarded
 * by one mutex and one condition variable, and digest each source in chunks. Each worker reports
 * through Done under a second mutex, so reports never overlap. Submit blocks while the queue is
 * full, and Wait blocks until the queue is empty and no worker is busy. The destructor lets the
 * workers drain the queue before it joins them.
 */
#include "NodeHashPool.h"

#include <algorithm>
#include <exception>

namespace orvane {

NodeHashPool::NodeHashPool(DigestChoice choice, Done done, unsigned threads)
    : choice_(choice), done_(std::move(done))
{
    if (threads == 0)
        threads = std::thread::hardware_concurrency();
    // hardware_concurrency may return 0, which the clamp turns into one thread; 64 cores give
    // kMaxThreads, 16.
    threads = std::clamp(threads, 1u, kMaxThreads);
    // The digest library sets itself up on first use: done here, once, before any worker needs it.
    DigestStream(choice_).Final();
    // With 4 threads at most 8 jobs wait in the queue besides the 4 being digested.
    capacity_ = 2 * size_t(threads);
    workers_.reserve(threads);
    for (unsigned i = 0; i < threads; ++i)
        workers_.emplace_back([this] { work(); });
}

NodeHashPool::~NodeHashPool()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closing_ = true;
    }
    changed_.notify_all();
    for (std::thread& worker : workers_)
        worker.join();
}

void NodeHashPool::Submit(uint64_t ticket, std::shared_ptr<const ByteSource> data)
{
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return queue_.size() < capacity_; });
    queue_.push_back({ticket, std::move(data)});
    changed_.notify_all();
}

void NodeHashPool::Wait()
{
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return queue_.empty() && busy_ == 0; });
}

void NodeHashPool::work()
{
    std::vector<uint8_t> buffer(kChunkSize);
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock, [this] { return closing_ || !queue_.empty(); });
            // Only an empty queue ends a worker, so after closing_ is set every queued job is
            // still finished.
            if (queue_.empty())
                return;
            job = std::move(queue_.front());
            queue_.pop_front();
            ++busy_;
        }
        changed_.notify_all();   // room in the queue
        const Outcome outcome = Digest(*job.data, choice_, buffer);
        // Dropped before reporting, so this job's hold on the source ends once it is digested.
        job.data.reset();
        {
            std::lock_guard<std::mutex> lock(doneMutex_);
            done_(job.ticket, outcome);
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // busy_ falls only after done_ returns, so Wait never returns while an outcome is
            // still being reported.
            --busy_;
        }
        changed_.notify_all();
    }
}

NodeHashPool::Outcome NodeHashPool::Digest(const ByteSource& data, const DigestChoice& choice, std::vector<uint8_t>& buffer)
{
    Outcome outcome;
    try {
        DigestStream stream(choice);
        const uint64_t size = data.size();
        for (uint64_t offset = 0; offset < size;) {
            const uint64_t length = std::min<uint64_t>(buffer.size(), size - offset);
            const ReadResult read = data.read(offset, length, buffer.data());
            if (!read.ok()) {
                // The rest is not read: no digest is given whatever it holds.
                outcome.problem = read;
                return outcome;
            }
            stream.Update(buffer.data(), size_t(length));
            offset += length;
            // Updated after each chunk, so a failed read leaves bytes at the end of the last chunk
            // digested.
            outcome.bytes = offset;
        }
        outcome.digests = stream.Final();
    } catch (const std::exception& e) {
        // Any exception from reading or digesting becomes an Unreadable problem with no digests.
        outcome.problem = ReadResult::Failed(ReadProblem::Unreadable, e.what());
    }
    return outcome;
}

} // namespace orvane
