#pragma once
// A raw disk image on the local disk, read with positioned reads: any number
// of threads may read it at once. Bytes past the image's end read as zeros and
// the read says it could not deliver them.

#include <cstdint>
#include <string>

#include "ByteSource.h"
#include "FileHandle.h"

namespace orvane {

class LocalImageSource : public ByteSource {
public:
    LocalImageSource() = default;

    // Ok, or Unreadable naming the path and why it cannot be opened.
    ReadResult open(const std::string& path);
    bool isOpen() const { return file_.IsOpen(); }

    uint64_t size() const override { return size_; }
    ReadResult read(uint64_t offset, uint64_t length, uint8_t* out) const override;

private:
    FileHandle file_;
    std::string path_;
    uint64_t size_ = 0;
};

} // namespace orvane
