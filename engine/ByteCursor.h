#pragma once
// Reads variable-length records front to back without throwing: a field that
// runs past the end reads as zero and leaves the cursor failed, so a parser
// checks ok() once after a record instead of guarding every load. Counts of
// fixed-size records are checked once, overflow-safe, before any is read:
//
//   ByteCursor in(span);
//   const uint32_t count = in.u32le();
//   ByteSpan entries = in.records(count, 24);   // empty and failed when they do not fit
//   if (!in.ok()) return corrupt("entry table runs past the record");

#include <cstddef>
#include <cstdint>

#include "ByteSpan.h"

namespace orvane {

class ByteCursor {
public:
    explicit ByteCursor(ByteSpan bytes) : bytes_(bytes) {}

    bool ok() const { return ok_; }
    size_t position() const { return position_; }
    size_t remaining() const { return bytes_.size() - position_; }

    uint8_t u8() { return fits(1) ? bytes_.u8(advance(1)) : 0; }
    uint16_t u16le() { return fits(2) ? bytes_.u16le(advance(2)) : 0; }
    uint32_t u32le() { return fits(4) ? bytes_.u32le(advance(4)) : 0; }
    uint64_t u64le() { return fits(8) ? bytes_.u64le(advance(8)) : 0; }

    // The next `length` bytes, or an empty span (and a failed cursor) when they do not fit.
    ByteSpan take(uint64_t length) { return fits(length) ? bytes_.sub(advance(size_t(length)), size_t(length)) : ByteSpan(); }
    // `count` records of `size` bytes each, checked as a whole before any is read.
    ByteSpan records(uint64_t count, uint64_t size)
    {
        if (size != 0 && count > remaining() / size) {
            ok_ = false;
            return ByteSpan();
        }
        return take(count * size);
    }
    bool skip(uint64_t length)
    {
        take(length);
        return ok_;
    }
    // Moves to an absolute position within the bytes; past the end fails.
    bool seek(uint64_t position)
    {
        if (!ok_ || position > bytes_.size())
            return ok_ = false;
        position_ = size_t(position);
        return true;
    }

private:
    bool fits(uint64_t length)
    {
        ok_ = ok_ && length <= remaining();
        return ok_;
    }
    size_t advance(size_t length)
    {
        const size_t at = position_;
        position_ += length;
        return at;
    }

    ByteSpan bytes_;
    size_t position_ = 0;
    bool ok_ = true;
};

} // namespace orvane
