/*
 * Reads the container through a read-only file handle, or from a caller's buffer registered for
 * one path in this process. Open picks the mode by comparing the path with the registered one. A
 * non-null memory_ then sends ReadAt, Seek and Read to the buffer, with position_ standing in for
 * the file position. The size is fixed at open in both modes.
 */
#include "ContainerFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace orvane {

namespace {

struct MemoryContainer {
    std::string path;
    const uint8_t* data = nullptr;
    uint64_t size = 0;
};

// One registration per process, shared by every ContainerFile and built on first use as a
// function-local static.
MemoryContainer& served()
{
    static MemoryContainer container;
    return container;
}

} // namespace

void ContainerFile::ServeFromMemory(const std::string& path, const uint8_t* data, uint64_t size)
{
    served() = MemoryContainer{path, data, size};
}

ReadResult ContainerFile::Open(const std::string& path)
{
    const MemoryContainer& memory = served();
    // An empty registered path turns memory serving off, so only an exact match with a non-empty
    // path takes this branch.
    if (!memory.path.empty() && path == memory.path) {
        Close();
        // A pointer that is never null marks the mode, also for an empty input.
        static const uint8_t kEmpty = 0;
        memory_ = memory.data ? memory.data : &kEmpty;
        size_ = memory.data ? memory.size : 0;
        return ReadResult::Ok();
    }
    const int result = file_.Open(path, FileHandle::ReadOnly, FileHandle::OpenExisting);
    // A file opened successfully leaves memory mode and starts Read at offset 0.
    if (result == 0) {
        memory_ = nullptr;
        position_ = 0;
    }
    if (result == 0 || !memory_)
        size_ = result == 0 ? file_.GetSize() : 0;
    if (result != 0)
        return ReadResult::Failed(ReadProblem::Unreadable,
                                  std::strerror(file_.LastError() ? file_.LastError() : EIO));
    return ReadResult::Ok();
}

void ContainerFile::Close()
{
    file_.Close();
    memory_ = nullptr;
    position_ = 0;
    size_ = 0;
}

int64_t ContainerFile::ReadAt(uint64_t offset, void* buffer, size_t length) const
{
    // An offset equal to size_ passes this check. In memory mode the min below then gives a count
    // of 0, so nothing is copied.
    if (offset > size_)
        return 0;
    if (!memory_)
        return file_.ReadAt(offset, buffer, length);
    // The copy is clamped to the bytes left. With size 100, offset 90 and length 32, it copies 10
    // bytes.
    const size_t count = size_t(std::min<uint64_t>(length, size_ - offset));
    if (count > 0)
        std::memcpy(buffer, memory_ + offset, count);
    return int64_t(count);
}

uint64_t ContainerFile::Seek(uint64_t offset)
{
    if (!memory_)
        return file_.Seek(offset);
    // Any offset is accepted. A later Read past the end gets 0 from ReadAt.
    position_ = offset;
    return position_;
}

int64_t ContainerFile::Read(void* buffer, size_t length)
{
    if (!memory_)
        return file_.Read(buffer, length);
    const int64_t count = ReadAt(position_, buffer, length);
    // The position moves only by the bytes actually returned, never by a negative count.
    position_ += uint64_t(std::max<int64_t>(count, 0));
    return count;
}

} // namespace orvane
