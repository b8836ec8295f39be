#pragma once
// The file a dump writes: replaced on open (a dump over an older, longer file
// leaves nothing of it behind), positioned writes, holes in a regular file,
// and never the container.

#include <cstdint>
#include <string>

namespace orvane {

class DumpOutput {
public:
    DumpOutput() = default;
    ~DumpOutput();
    DumpOutput(const DumpOutput&) = delete;
    DumpOutput& operator=(const DumpOutput&) = delete;

    // False with a reason when the file is the container or cannot be created.
    bool Open(const std::string& path, const std::string& containerPath);
    bool WriteAt(uint64_t offset, const void* data, size_t length) { return Noted(WriteWhole(offset, data, length)); }
    // Writes all `length` bytes at `offset`: 0, or the errno of the failure
    // (ENOSPC for a write that makes no headway). Changes nothing of the
    // object, so several threads may write at once.
    int WriteWhole(uint64_t offset, const void* data, size_t length) const;
    // True for 0; otherwise keeps "path: reason" of the errno as the error text.
    bool Noted(int error);
    // A regular file can hold holes: bytes never written read as zeros once
    // the file is sized past them.
    bool IsRegularFile() const { return regular_; }
    bool SetSize(uint64_t size);
    bool Close();
    const std::string& errorText() const { return error_; }

    // Replaces `path` with `length` bytes (never the container); false with
    // "path: reason" in `error`.
    static bool WriteFile(const std::string& path, const std::string& containerPath, const void* data, size_t length,
                          std::string& error);

private:
    int fd_ = -1;
    bool regular_ = false;
    std::string path_;
    std::string error_;
};

} // namespace orvane
