#pragma once
// Writes a cache file through a buffer into a temporary name and moves it into
// place only when Commit succeeds, so an interrupted conversion never leaves a
// short cache that a later opening would take for a whole one.

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace orvane {

class CacheFileWriter {
public:
    explicit CacheFileWriter(std::string path);
    ~CacheFileWriter();
    CacheFileWriter(const CacheFileWriter&) = delete;
    CacheFileWriter& operator=(const CacheFileWriter&) = delete;

    bool IsOpen() const { return fd_ >= 0; }
    // false once any write failed; later writes are dropped.
    bool Append(const void* data, size_t length);
    // Hands `fill` room for up to `most` bytes (at most the buffer's size) in
    // the buffer itself and keeps the bytes it says it wrote: a writer that
    // makes its records in place copies nothing.
    template <typename Fill>
    bool AppendInPlace(size_t most, Fill&& fill)
    {
        uint8_t* at = room(most);
        if (!at)
            return false;
        used_ += std::min(most, size_t(fill(at)));
        return true;
    }
    // Flushes and renames into place; false when anything failed (the temporary is removed).
    bool Commit();
    // From now on a full buffer is written by a thread of its own while the
    // caller fills the next one: for a long cache written in one pass.
    void WriteInBackground();

private:
    uint8_t* room(size_t length);
    bool flush();
    bool writeAll(const uint8_t* data, size_t length);
    void reserveAhead(size_t length);
    void discard();
    void writeHandedOver();
    // Until the buffer handed to the writing thread is written.
    void waitForWriter(std::unique_lock<std::mutex>& lock);
    void stopWriter();

    std::string path_;
    std::string temporaryPath_;
    int fd_ = -1;
    std::atomic<bool> failed_{false};
    std::unique_ptr<uint8_t[]> buffer_;   // kBufferSize bytes, of which `used_` are waiting
    size_t used_ = 0;
    // Bytes written to the file, and the bytes the file system has set aside
    // for it (by the writing thread, or the caller when there is none).
    uint64_t written_ = 0;
    uint64_t reserved_ = 0;

    // The writing thread, when there is one, and the buffer it writes.
    std::thread writer_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::unique_ptr<uint8_t[]> handedOver_;
    size_t handedOverLength_ = 0;
    bool writing_ = false;
    bool quit_ = false;
};

} // namespace orvane
