/*
 * Runs queued jobs on a pool whose threads start at the first accepted Submit. work takes one job
 * at a time under the mutex and runs it outside the mutex.
 */
#include "ReadAhead.h"

#include <algorithm>

namespace orvane {

// A thread count of 0 means one thread per hardware thread, and never fewer than 2.
ReadAhead::ReadAhead(size_t threads, size_t queueLimit)
    : threadCount_(threads != 0 ? threads : std::max(2u, std::thread::hardware_concurrency())), queueLimit_(queueLimit)
{
}

ReadAhead::~ReadAhead()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        // Jobs not yet started are dropped; join waits only for jobs already running.
        jobs_.clear();
    }
    wake_.notify_all();
    for (std::thread& thread : threads_)
        thread.join();
}

bool ReadAhead::Submit(std::function<void()> job)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_ || jobs_.size() >= queueLimit_)
            return false;
        if (threads_.empty())
            for (size_t i = 0; i < threadCount_; ++i)
                threads_.emplace_back([this] { work(); });
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
    return true;
}

void ReadAhead::work()
{
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            // Stopping takes priority over queued jobs, though the destructor has already cleared
            // them.
            if (stopping_)
                return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        job();
    }
}

} // namespace orvane
