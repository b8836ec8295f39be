#pragma once
// Worker threads that decode blocks before a sequential reader asks for them,
// one per core. Work that finds the queue full is dropped: read-ahead is a
// guess, and the reader decodes what it needs itself. The threads start with
// the first job, so that a process may still fork after making the pool.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace orvane {

class ReadAhead {
public:
    explicit ReadAhead(size_t threads = 0, size_t queueLimit = 64);
    ~ReadAhead();
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // Queues `job`; false when the queue is full and the job was dropped.
    bool Submit(std::function<void()> job);

private:
    void work();

    const size_t threadCount_;
    const size_t queueLimit_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    std::vector<std::thread> threads_;
    bool stopping_ = false;
};

} // namespace orvane
