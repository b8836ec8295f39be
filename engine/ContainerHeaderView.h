/*
 * Reads the container header's fields straight from a 4096-byte page, at the fixed offsets of
 * ContainerFormat.h, as little-endian values. No field is checked here, and the values are kept as
 * they stand.
 */
#pragma once
// The container header page, viewed in place.

#include "ByteSpan.h"
#include "ContainerFormat.h"

namespace orvane {

class ContainerHeaderView {
public:
    explicit ContainerHeaderView(ByteSpan page) : b_(page) {}   // page.size() == 4096

    uint32_t formatVersion() const { return b_.u32le(format::header::kFormatVersion); }
    uint32_t snapshotFormat() const { return b_.u32le(format::header::kSnapshotFormat); }
    uint32_t blockSize() const { return b_.u32le(format::header::kBlockSize); }
    uint8_t clusterAlign() const { return b_.u8(format::header::kClusterAlign); }

private:
    ByteSpan b_;
};

} // namespace orvane
