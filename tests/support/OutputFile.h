#pragma once
// A file the container builder writes or damages by positioned writes. Errors
// throw std::runtime_error naming the file and the offset: a builder that
// cannot write its container has nothing useful to hand back to a test.

#include <cstddef>
#include <cstdint>
#include <string>

#include "ChecksumKind.h"

namespace orvane::testing {

class OutputFile {
public:
    enum Mode { Create, Modify };   // Create empties an existing file; Modify needs one

    OutputFile(const std::string& path, Mode mode);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    void writeAt(uint64_t offset, const void* data, size_t length);
    // Bytes read: fewer than `length` at the end of the file.
    size_t readAt(uint64_t offset, void* data, size_t length) const;
    void resize(uint64_t size);
    uint64_t size() const;
    // CRC-32C (or CRC-32) of [offset, offset + length); bytes past the end
    // count as zeros, as a reader of a short file sees them.
    uint32_t crcOfRange(uint64_t offset, uint64_t length, ChecksumKind kind = ChecksumKind::Crc32c) const;

private:
    [[noreturn]] void fail(const char* what, uint64_t offset) const;

    std::string path_;
    int fd_ = -1;
};

} // namespace orvane::testing
