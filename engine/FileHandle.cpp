/*
 * Wraps one POSIX file descriptor. Open swaps in a new file only after it has opened and been
 * checked not to be a folder, and it reads the size once from fstat. ReadAt and Write loop over
 * pread and pwrite until the whole length is done, retrying on EINTR, so a short count means the
 * end of the file or an error partway. Read, Write and Seek share the handle's own position_,
 * which the descriptor's offset never affects.
 */
#include "FileHandle.h"

#include "WorkFolder.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane {

FileHandle::~FileHandle()
{
    Close();
}

// A file that cannot be opened leaves the one already open as it was.
int FileHandle::Open(const std::string& path, int access, int disposition)
{
    // O_CLOEXEC keeps the descriptor out of any child process; the 0644 mode matters only when
    // O_CREAT creates the file.
    int flags = (access == ReadWrite ? O_RDWR : O_RDONLY) | O_CLOEXEC;
    if (disposition == OpenOrCreate)
        flags |= O_CREAT;
    int fd = ::open(path.c_str(), flags, 0644);
    if (fd < 0) {
        lastError_ = errno;
        return -1;
    }
    struct stat st {};
    // A folder opens read-only on POSIX, so it is refused here. When fstat itself fails, st stays
    // zeroed, S_ISDIR is false and errno from fstat is kept.
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        lastError_ = S_ISDIR(st.st_mode) ? EISDIR : errno;
        ::close(fd);
        return -1;
    }
    Close();
    fd_ = fd;
    // size_ comes from this fstat alone; nothing below changes it.
    size_ = uint64_t(st.st_size);
    position_ = 0;
    lastError_ = 0;
    return 0;
}

void FileHandle::Close()
{
    if (fd_ >= 0)
        ::close(fd_);
    // position_ and lastError_ survive Close; only a successful Open resets them.
    fd_ = -1;
    size_ = 0;
}

int64_t FileHandle::ReadAt(uint64_t offset, void* buffer, size_t length) const
{
    if (fd_ < 0)
        return -1;
    auto* out = static_cast<char*>(buffer);
    size_t done = 0;
    while (done < length) {
        // pread may return fewer bytes than asked, so the loop reads on from where it stopped. An
        // error after some bytes returns the count so far rather than -1, and 0 from pread means
        // the end of the file.
        ssize_t n = ::pread(fd_, out + done, length - done, off_t(offset + done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return done > 0 ? int64_t(done) : -1;
        }
        if (n == 0)
            break;
        done += size_t(n);
    }
    return int64_t(done);
}

int64_t FileHandle::Read(void* buffer, size_t length)
{
    int64_t n = ReadAt(position_, buffer, length);
    // A failed or empty read leaves the position where it was.
    if (n > 0)
        position_ += uint64_t(n);
    return n;
}

int64_t FileHandle::Write(const void* buffer, size_t length)
{
    if (fd_ < 0)
        return -1;
    auto* in = static_cast<const char*>(buffer);
    size_t done = 0;
    while (done < length) {
        // Bytes land at position_ + done, not at the descriptor's offset, so Seek alone decides
        // where a write goes. A failure after some bytes still reports those bytes.
        ssize_t n = ::pwrite(fd_, in + done, length - done, off_t(position_ + done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        done += size_t(n);
    }
    position_ += done;
    return done > 0 ? int64_t(done) : -1;
}

uint64_t FileHandle::Seek(uint64_t offset)
{
    // There is no check against the size: a Read past the end returns 0.
    position_ = offset;
    return offset;
}

bool FileHandle::Identity(ContainerIdentity& out) const
{
    struct stat st {};
    // fstat on the open descriptor describes the file actually being read, even if its path now
    // names another.
    if (fd_ < 0 || ::fstat(fd_, &st) != 0)
        return false;
    out = ContainerIdentity::Of(st);
    return true;
}

} // namespace orvane
