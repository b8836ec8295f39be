#pragma once
// Writes blocks to a dump output on a thread of its own, so the next block is
// read and unpacked while the previous one is written. A few buffers go round:
// the producer takes a free one, fills it and submits it; the writer returns it.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "DumpOutput.h"

namespace orvane {

class AsyncBlockWriter {
public:
    AsyncBlockWriter(DumpOutput& output, size_t bufferSize, size_t buffers = 8);
    ~AsyncBlockWriter();
    AsyncBlockWriter(const AsyncBlockWriter&) = delete;
    AsyncBlockWriter& operator=(const AsyncBlockWriter&) = delete;

    // A buffer to fill; waits while every buffer is queued for writing.
    uint8_t* Acquire();
    // Queues `length` bytes of an acquired buffer for writing at `offset`.
    void Submit(uint8_t* buffer, uint64_t offset, size_t length);
    // Waits for every queued write; false when one failed (errorText says why).
    bool Finish();
    bool Failed() const;
    std::string errorText() const;

private:
    struct Job {
        uint8_t* buffer;
        uint64_t offset;
        size_t length;
    };
    void run();

    DumpOutput& output_;
    std::vector<std::vector<uint8_t>> storage_;
    std::vector<uint8_t*> free_;
    std::deque<Job> queue_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool closing_ = false;
    bool failed_ = false;
    std::string error_;
    std::thread thread_;
};

} // namespace orvane
