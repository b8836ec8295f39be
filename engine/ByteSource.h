#pragma once
// Everything that reads a disk image reads it through this: a local image, a
// stored file of the backup and a partition (a slice of another source). File
// system readers know nothing else, so they can be tested on a plain buffer.

#include <cstdint>

#include "ReadResult.h"

namespace orvane {

class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual uint64_t size() const = 0;
    // Fills [out, out + length) from `offset`. Bytes that cannot be delivered
    // read as zeros and the result says why (absent, unreadable, damaged) and
    // where; reads from several threads at once are allowed.
    virtual ReadResult read(uint64_t offset, uint64_t length, uint8_t* out) const = 0;
};

} // namespace orvane
