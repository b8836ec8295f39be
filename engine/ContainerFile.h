#pragma once
// The container as the engine reads it: opened read-only, size taken at open.

#include <cstdint>
#include <string>

#include "FileHandle.h"

namespace orvane {

class ContainerFile {
public:
    // Result of FileHandle::Open (0 or -1); the container is never opened for writing.
    int Open(const std::string& path);
    void Close() { file_.Close(); size_ = 0; }
    bool IsOpen() const { return file_.IsOpen(); }

    // 0 without reading when offset > size; otherwise the bytes read (fewer at
    // the end of the file), or a negative value when the read fails.
    int64_t ReadAt(uint64_t offset, void* buffer, size_t length) const;
    uint64_t Seek(uint64_t offset) { return file_.Seek(offset); }
    int64_t Read(void* buffer, size_t length) { return file_.Read(buffer, length); }

    uint64_t GetSize() const { return size_; }
    int LastError() const { return file_.LastError(); }

private:
    FileHandle file_;
    uint64_t size_ = 0;
};

} // namespace orvane
