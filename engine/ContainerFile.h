#pragma once
// The container as the engine reads it: opened read-only, size taken at open.
//
// A path may also be served from memory (ServeFromMemory): opening it then
// reads the caller's bytes and touches no file. The fuzz harnesses hand each
// input over so, without writing it out first.

#include <cstdint>
#include <string>

#include "FileHandle.h"
#include "ReadResult.h"

namespace orvane {

class ContainerFile {
public:
    // Unreadable when the file cannot be opened: `what` says why ("No such
    // file or directory"). The container is never opened for writing.
    ReadResult Open(const std::string& path);
    void Close();
    bool IsOpen() const { return memory_ || file_.IsOpen(); }

    // 0 without reading when offset > size; otherwise the bytes read (fewer at
    // the end of the file), or a negative value when the read fails.
    int64_t ReadAt(uint64_t offset, void* buffer, size_t length) const;
    uint64_t Seek(uint64_t offset);
    int64_t Read(void* buffer, size_t length);

    uint64_t GetSize() const { return size_; }
    // The open file's size, modification time and inode: false for bytes
    // served from memory, which have none that would tell a change.
    bool Identity(ContainerIdentity& out) const { return !memory_ && file_.Identity(out); }

    // Opening `path` in this process reads the `size` bytes at `data` from now
    // on; they must stay valid while a container so opened is read. An empty
    // path ends it.
    static void ServeFromMemory(const std::string& path, const uint8_t* data, uint64_t size);

private:
    FileHandle file_;
    const uint8_t* memory_ = nullptr;
    uint64_t position_ = 0;   // of Read, when served from memory
    uint64_t size_ = 0;
};

} // namespace orvane
