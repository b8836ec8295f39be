#pragma once
// A slice [start, start + length) of another source: a partition of a disk.
// Offsets are relative to the slice; nothing outside it is ever read.

#include <cstdint>

#include "ByteSource.h"

namespace orvane {

class PartitionSource : public ByteSource {
public:
    // The slice is cut to what the parent holds: a partition table entry that
    // runs past the disk does not make the slice reach past it. The parent
    // outlives the slice.
    PartitionSource(const ByteSource& parent, uint64_t start, uint64_t length);

    uint64_t start() const { return start_; }
    uint64_t size() const override { return length_; }
    // Bytes past the slice's end read as zeros, reported unreadable.
    ReadResult read(uint64_t offset, uint64_t length, uint8_t* out) const override;

private:
    const ByteSource& parent_;
    uint64_t start_;
    uint64_t length_;
};

} // namespace orvane
