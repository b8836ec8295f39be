#pragma once
// One operating-system file. Reads that name their offset use pread, so threads
// sharing a handle never share a file position; Seek and Read keep a position of
// their own for the sequential readers of the recovery.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

namespace orvane {

struct ContainerIdentity;

class FileHandle {
public:
    enum Access { ReadOnly = 0, ReadWrite = 1 };
    enum Disposition { OpenExisting = 0, OpenOrCreate = 1 };

    FileHandle() = default;
    ~FileHandle();
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;

    // 0 on success, -1 when the file cannot be opened or its size read.
    int Open(const std::string& path, int access, int disposition);
    void Close();
    bool IsOpen() const { return fd_ >= 0; }

    // Positioned read: bytes read (fewer at the end of the file), -1 on failure.
    int64_t ReadAt(uint64_t offset, void* buffer, size_t length) const;
    // Sequential read and write at the handle's own position.
    int64_t Read(void* buffer, size_t length);
    int64_t Write(const void* buffer, size_t length);
    uint64_t Seek(uint64_t offset);

    uint64_t GetSize() const { return size_; }
    // errno of the last failed open, for error messages.
    int LastError() const { return lastError_; }
    // The open file's size, modification time and inode; false when it cannot be examined.
    bool Identity(ContainerIdentity& out) const;

private:
    int fd_ = -1;
    uint64_t size_ = 0;
    std::atomic<uint64_t> position_{0};
    int lastError_ = 0;
};

} // namespace orvane
