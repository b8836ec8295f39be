#include "DumpOutput.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "SameFile.h"

namespace orvane {

namespace {

// Writes of at most 256 KiB: the bytes just decoded into a buffer are copied
// into the page cache while they are still in the processor's cache. Writing
// a cached 1 MiB block in 256 KiB writes took a third to a half of the
// system time of one 1 MiB write on the machine it was measured on (and
// 64 KiB writes cost more again, in system calls).
constexpr size_t kWritePiece = 256u << 10;

} // namespace

DumpOutput::~DumpOutput()
{
    Close();
}

bool DumpOutput::Open(const std::string& path, const std::string& containerPath)
{
    path_ = path;
    if (!containerPath.empty() && SameFile(path, containerPath)) {
        error_ = path + " is the backup file itself; choose another output file";
        return false;
    }
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd_ < 0) {
        error_ = path + ": " + std::strerror(errno);
        return false;
    }
    struct stat st {};
    regular_ = ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode);
    return true;
}

bool DumpOutput::SetSize(uint64_t size)
{
    int result = 0;
    while ((result = ::ftruncate(fd_, off_t(size))) != 0 && errno == EINTR) {
    }
    if (result != 0)
        error_ = path_ + ": " + std::strerror(errno);
    return result == 0;
}

int DumpOutput::WriteWhole(uint64_t offset, const void* data, size_t length) const
{
    const auto* bytes = static_cast<const char*>(data);
    size_t done = 0;
    while (done < length) {
        const ssize_t n = ::pwrite(fd_, bytes + done, std::min(kWritePiece, length - done), off_t(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n < 0 ? errno : ENOSPC;
        done += size_t(n);
    }
    return 0;
}

bool DumpOutput::Noted(int error)
{
    if (error != 0)
        error_ = path_ + ": " + std::strerror(error);
    return error == 0;
}

bool DumpOutput::WriteFile(const std::string& path, const std::string& containerPath, const void* data, size_t length,
                           std::string& error)
{
    DumpOutput out;
    const bool written = out.Open(path, containerPath) && out.WriteAt(0, data, length) && out.Close();
    if (!written)
        error = out.errorText();
    return written;
}

bool DumpOutput::Close()
{
    if (fd_ < 0)
        return true;
    const bool ok = ::close(fd_) == 0;
    fd_ = -1;
    if (!ok)
        error_ = path_ + ": " + std::strerror(errno);
    return ok;
}

} // namespace orvane
