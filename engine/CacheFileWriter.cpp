/*
 * Buffers a cache file's bytes in a one-megabyte buffer and writes them into a ".part" file,
 * setting disk space aside ahead of the writes, then renames the file into place on Commit or
 * unlinks it on discard. After WriteInBackground, flush swaps the full buffer with a second one
 * and hands it to a thread that writes it while the caller fills the other. mutex_, changed_ and
 * writing_ keep at most one handed-over buffer in flight. A failed write sets failed_, after which
 * Append and room refuse.
 */
#include "CacheFileWriter.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <utility>
#include <unistd.h>

namespace orvane {

namespace {
constexpr size_t kBufferSize = 1 << 20;
// Space set aside ahead of the writes, a step at a time: a file system that
// allocates as it goes spends a third of a long cache's writing on it.
constexpr uint64_t kReserveStep = 8u << 20;
}

CacheFileWriter::CacheFileWriter(std::string path) : path_(std::move(path)), temporaryPath_(path_ + ".part")
{
    // O_TRUNC empties a ".part" left over from before. A failed open sets failed_, so every Append
    // returns false and Commit returns false.
    fd_ = ::open(temporaryPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    failed_ = fd_ < 0;
    buffer_.reset(new uint8_t[kBufferSize]);   // touched only as far as it is filled
}

CacheFileWriter::~CacheFileWriter()
{
    discard();
}

void CacheFileWriter::WriteInBackground()
{
    // A second call starts no second thread, and a file that never opened starts none.
    if (writer_.joinable() || fd_ < 0)
        return;
    handedOver_.reset(new uint8_t[kBufferSize]);
    writer_ = std::thread([this] { writeHandedOver(); });
}

void CacheFileWriter::writeHandedOver()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        // A pending buffer wins over quit_, so bytes handed over before stopWriter are still
        // written.
        changed_.wait(lock, [this] { return writing_ || quit_; });
        if (!writing_)
            return;
        lock.unlock();
        writeAll(handedOver_.get(), handedOverLength_);
        lock.lock();
        writing_ = false;
        changed_.notify_all();
    }
}

void CacheFileWriter::waitForWriter(std::unique_lock<std::mutex>& lock)
{
    changed_.wait(lock, [this] { return !writing_; });
}

void CacheFileWriter::stopWriter()
{
    if (!writer_.joinable())
        return;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        waitForWriter(lock);
        // quit_ is set only after the in-flight buffer is written, so its bytes reach the file
        // before the join.
        quit_ = true;
        changed_.notify_all();
    }
    writer_.join();
}

bool CacheFileWriter::Append(const void* data, size_t length)
{
    if (failed_)
        return false;
    const auto* bytes = static_cast<const uint8_t*>(data);
    // With used_ at 1,000,000 and a 100,000-byte append, the total passes 1,048,576, so the
    // waiting bytes are written first and file order is kept.
    if (used_ + length > kBufferSize && !flush())
        return false;
    if (length > kBufferSize) {
        // Larger than the buffer: written through, after what waits in it.
        if (writer_.joinable()) {
            std::unique_lock<std::mutex> lock(mutex_);
            waitForWriter(lock);
        }
        return writeAll(bytes, length);
    }
    std::memcpy(buffer_.get() + used_, bytes, length);
    used_ += length;
    return true;
}

uint8_t* CacheFileWriter::room(size_t length)
{
    // Room larger than the buffer cannot be given, so AppendInPlace returns false.
    if (failed_ || length > kBufferSize)
        return nullptr;
    if (used_ + length > kBufferSize && !flush())
        return nullptr;
    return buffer_.get() + used_;
}

bool CacheFileWriter::flush()
{
    // used_ is cleared before writing, so a failed write still empties the buffer; failed_ then
    // blocks later appends.
    const size_t waiting = used_;
    used_ = 0;
    if (!writer_.joinable())
        return writeAll(buffer_.get(), waiting);
    std::unique_lock<std::mutex> lock(mutex_);
    waitForWriter(lock);
    std::swap(buffer_, handedOver_);
    handedOverLength_ = waiting;
    // An empty buffer wakes no write.
    writing_ = waiting > 0;
    changed_.notify_all();
    // This reports failures of earlier hand-overs only; the buffer just handed over reports
    // through Commit.
    return !failed_;
}

// Only a help: a file system that cannot set space aside is written as it is.
void CacheFileWriter::reserveAhead(size_t length)
{
    if (written_ + length <= reserved_)
        return;
    // With reserved_ at 8 MiB, written_ at 7 MiB and a 2 MiB write, 8 MiB more is set aside from
    // offset 8 MiB. FALLOC_FL_KEEP_SIZE leaves the file's size unchanged.
    const uint64_t step = std::max<uint64_t>(kReserveStep, length);
    if (::fallocate(fd_, FALLOC_FL_KEEP_SIZE, off_t(reserved_), off_t(step)) == 0)
        reserved_ += step;
    else
        reserved_ = UINT64_MAX;   // not again
}

bool CacheFileWriter::writeAll(const uint8_t* data, size_t length)
{
    reserveAhead(length);
    size_t done = 0;
    while (!failed_ && done < length) {
        ssize_t n = ::write(fd_, data + done, length - done);
        // A write that returns zero or errors ends the loop. written_ counts only the bytes that
        // landed.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            failed_ = true;
        else
            done += size_t(n);
    }
    written_ += done;
    return !failed_;
}

bool CacheFileWriter::Commit()
{
    if (fd_ < 0)
        return false;
    bool ok = flush();
    stopWriter();
    ok = ok && !failed_;
    // The space set aside past the end goes back.
    if (ok && reserved_ != UINT64_MAX && reserved_ > written_)
        ok = ::ftruncate(fd_, off_t(written_)) == 0;
    // A failed close also fails the commit.
    ok = ::close(fd_) == 0 && ok;
    fd_ = -1;
    // Rename comes last, so the final name appears only for a fully written file.
    ok = ok && ::rename(temporaryPath_.c_str(), path_.c_str()) == 0;
    if (!ok)
        ::unlink(temporaryPath_.c_str());
    return ok;
}

void CacheFileWriter::discard()
{
    // After Commit, fd_ is -1, so the renamed file is not unlinked.
    stopWriter();
    if (fd_ < 0)
        return;
    ::close(fd_);
    fd_ = -1;
    ::unlink(temporaryPath_.c_str());
}

} // namespace orvane
