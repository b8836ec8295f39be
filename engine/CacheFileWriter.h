#pragma once
// Writes a cache file through a buffer into a temporary name and moves it into
// place only when Commit succeeds, so an interrupted conversion never leaves a
// short cache that a later opening would take for a whole one.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace orvane {

class CacheFileWriter {
public:
    explicit CacheFileWriter(std::string path);
    ~CacheFileWriter();
    CacheFileWriter(const CacheFileWriter&) = delete;
    CacheFileWriter& operator=(const CacheFileWriter&) = delete;

    bool IsOpen() const { return fd_ >= 0; }
    // false once any write failed; later writes are dropped.
    bool Append(const void* data, size_t length);
    // Flushes and renames into place; false when anything failed (the temporary is removed).
    bool Commit();

private:
    bool flush();
    bool writeAll(const uint8_t* data, size_t length);
    void discard();

    std::string path_;
    std::string temporaryPath_;
    int fd_ = -1;
    bool failed_ = false;
    std::unique_ptr<uint8_t[]> buffer_;   // kBufferSize bytes, of which `used_` are waiting
    size_t used_ = 0;
};

} // namespace orvane
