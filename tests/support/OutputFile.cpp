/*
 * Wraps a POSIX descriptor opened in the constructor and closed in the destructor. Positioned
 * reads and writes loop over partial transfers and retry on EINTR. Every error goes through fail,
 * which throws with the path, the offset and errno's text. crcOfRange reads through readAt in
 * chunks and extends the checksum with zeros for any part of the range past the end.
 */
#include "OutputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "Crc32.h"
#include "Crc32c.h"

namespace orvane::testing {

OutputFile::OutputFile(const std::string& path, Mode mode) : path_(path)
{
    // Without O_CREAT, Modify fails on a missing file; Create empties an existing one.
    const int flags = mode == Create ? O_RDWR | O_CREAT | O_TRUNC : O_RDWR;
    fd_ = ::open(path.c_str(), flags | O_CLOEXEC, 0644);
    if (fd_ < 0)
        fail("cannot open", 0);
}

OutputFile::~OutputFile()
{
    if (fd_ >= 0)
        ::close(fd_);
}

void OutputFile::fail(const char* what, uint64_t offset) const
{
    // errno is read when the message is built, so fail has to be called straight after the call
    // that failed.
    throw std::runtime_error(path_ + ": " + what + " at offset " + std::to_string(offset) + ": "
                             + std::strerror(errno));
}

void OutputFile::writeAt(uint64_t offset, const void* data, size_t length)
{
    const auto* p = static_cast<const uint8_t*>(data);
    size_t done = 0;
    while (done < length) {
        ssize_t n = ::pwrite(fd_, p + done, length - done, off_t(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        // A write of 0 bytes is treated as a failure, so the loop cannot spin without progress.
        if (n <= 0)
            fail("cannot write", offset + done);
        done += size_t(n);
    }
}

size_t OutputFile::readAt(uint64_t offset, void* data, size_t length) const
{
    auto* p = static_cast<uint8_t*>(data);
    size_t done = 0;
    while (done < length) {
        ssize_t n = ::pread(fd_, p + done, length - done, off_t(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            fail("cannot read", offset + done);
        // 0 is end of file: the short count is returned.
        if (n == 0)
            break;
        done += size_t(n);
    }
    return done;
}

void OutputFile::resize(uint64_t size)
{
    if (::ftruncate(fd_, off_t(size)) != 0)
        fail("cannot set the size", size);
}

uint64_t OutputFile::size() const
{
    struct stat st {};
    if (::fstat(fd_, &st) != 0)
        fail("cannot examine", 0);
    return uint64_t(st.st_size);
}

uint32_t OutputFile::crcOfRange(uint64_t offset, uint64_t length, ChecksumKind kind) const
{
    const uint64_t fileSize = size();
    // Only the part of the range inside the file is read; an offset at or past the end reads
    // nothing.
    const uint64_t inFile = offset >= fileSize ? 0 : std::min(length, fileSize - offset);
    // The buffer holds at most 1 MiB, and never more than the bytes to be read.
    std::vector<uint8_t> chunk(size_t(std::min<uint64_t>(inFile, 1 << 20)));
    uint32_t crc = 0;
    uint64_t done = 0;
    while (done < inFile) {
        const size_t want = size_t(std::min<uint64_t>(inFile - done, chunk.size()));
        const size_t got = readAt(offset + done, chunk.data(), want);
        crc = kind == ChecksumKind::Crc32c ? Crc32c::Extend(crc, chunk.data(), got) : Crc32::Extend(crc, chunk.data(), got);
        done += got;
        // A short read means the file ended early, so the rest is counted as zeros.
        if (got < want)
            break;
    }
    // The unread bytes count as zeros: for a 100-byte file, a range at 50 of length 100 reads 50
    // bytes and adds 50 zeros.
    return kind == ChecksumKind::Crc32c ? Crc32c::ExtendZeros(crc, length - done) : Crc32::ExtendZeros(crc, length - done);
}

} // namespace orvane::testing
