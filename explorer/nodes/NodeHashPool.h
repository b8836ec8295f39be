#pragma once
// Hashing many files on all cores: a few worker threads, each with one
// buffer of kChunkSize, take files from a short queue and digest each in one
// pass. The caller submits files in its own order with a ticket (its row) and
// gets each outcome back by that ticket, so that its listing keeps its order
// whatever order the files finish in.
//
// Memory stays bounded: Submit waits while the queue holds its capacity, so
// no more than threads + capacity files are held at once.
//
// A file whose bytes could not all be read has no digests: its outcome
// carries the first problem met, never a digest of zeros standing for data.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "ByteSource.h"
#include "NodeDigests.h"

namespace orvane {

class NodeHashPool {
public:
    static constexpr uint64_t kChunkSize = 1 << 20;

    struct Outcome {
        Digests digests;            // empty when the problem is set
        ReadResult problem;         // ok when every byte was the stored data
        uint64_t bytes = 0;         // bytes digested
    };
    // Called once per file, on a worker thread, one call at a time.
    using Done = std::function<void(uint64_t ticket, const Outcome& outcome)>;

    // `threads` 0: one per core (at least one, at most kMaxThreads).
    NodeHashPool(DigestChoice choice, Done done, unsigned threads = 0);
    ~NodeHashPool();   // waits for the queued files
    NodeHashPool(const NodeHashPool&) = delete;
    NodeHashPool& operator=(const NodeHashPool&) = delete;

    // Queues `data` (read from 0 to its size), waiting while the queue is full.
    void Submit(uint64_t ticket, std::shared_ptr<const ByteSource> data);
    // Waits until every file submitted so far is done.
    void Wait();

    unsigned threads() const { return unsigned(workers_.size()); }
    static constexpr unsigned kMaxThreads = 16;

    // One file's digests on the calling thread, with `buffer` of any size > 0.
    static Outcome Digest(const ByteSource& data, const DigestChoice& choice, std::vector<uint8_t>& buffer);

private:
    struct Job {
        uint64_t ticket;
        std::shared_ptr<const ByteSource> data;
    };
    void work();

    DigestChoice choice_;
    Done done_;
    size_t capacity_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Job> queue_;
    size_t busy_ = 0;
    bool closing_ = false;
    std::mutex doneMutex_;
    std::vector<std::thread> workers_;
};

} // namespace orvane
