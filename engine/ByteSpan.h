#pragma once
// A read-only view over bytes with checked little-endian loads. Every on-disk
// record is read through one of these. The reader checks every offset and
// length it takes from a file before it reads the field (contains(), or a
// size checked once for a record of fixed layout); a field that runs past the
// view anyway is never read: it reads as zero (sub() as an empty view,
// copyTo() as zeros), and a debug build stops at it, so that tests and
// fuzzing name the reader that forgot its check. Nothing here throws: a read
// of damaged data ends in the reader's own message, not an exception.

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace orvane {

class ByteSpan {
public:
    ByteSpan() = default;
    ByteSpan(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    ByteSpan(const void* data, size_t size) : data_(static_cast<const uint8_t*>(data)), size_(size) {}

    const uint8_t* data() const { return data_; }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    bool contains(size_t offset, size_t length) const { return offset <= size_ && length <= size_ - offset; }

    uint8_t u8(size_t offset) const { return inside(offset, 1) ? data_[offset] : 0; }
    uint16_t u16le(size_t offset) const
    {
        return inside(offset, 2) ? static_cast<uint16_t>(data_[offset] | (data_[offset + 1] << 8)) : 0;
    }
    uint32_t u32le(size_t offset) const
    {
        if (!inside(offset, 4))
            return 0;
        const uint8_t* p = data_ + offset;
        return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
    }
    uint64_t u64le(size_t offset) const
    {
        if (!inside(offset, 8))
            return 0;
        return uint64_t(u32le(offset)) | (uint64_t(u32le(offset + 4)) << 32);
    }

    // Big-endian loads, for formats that store their fields that way (XFS).
    uint16_t u16be(size_t offset) const
    {
        return inside(offset, 2) ? static_cast<uint16_t>((data_[offset] << 8) | data_[offset + 1]) : 0;
    }
    uint32_t u32be(size_t offset) const
    {
        if (!inside(offset, 4))
            return 0;
        const uint8_t* p = data_ + offset;
        return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
    }
    uint64_t u64be(size_t offset) const
    {
        if (!inside(offset, 8))
            return 0;
        return (uint64_t(u32be(offset)) << 32) | u32be(offset + 4);
    }

    ByteSpan sub(size_t offset, size_t length) const
    {
        return inside(offset, length) ? ByteSpan(data_ + offset, length) : ByteSpan();
    }
    void copyTo(size_t offset, void* out, size_t length) const
    {
        if (inside(offset, length))
            std::memcpy(out, data_ + offset, length);
        else
            std::memset(out, 0, length);
    }

private:
    // A field the caller has checked lies inside; one that does not is a
    // reader's missing check, stopped at in a debug build.
    bool inside(size_t offset, size_t length) const
    {
        const bool fits = contains(offset, length);
        assert(fits && "ByteSpan: a field runs past the record; the reader must check its offset first");
        return fits;
    }

    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
};

// Little-endian stores into a writable buffer; the writer's counterpart of ByteSpan.
class MutableByteSpan {
public:
    MutableByteSpan(uint8_t* data, size_t size) : data_(data), size_(size) {}
    MutableByteSpan(void* data, size_t size) : data_(static_cast<uint8_t*>(data)), size_(size) {}

    uint8_t* data() const { return data_; }
    size_t size() const { return size_; }
    ByteSpan view() const { return ByteSpan(data_, size_); }

    void setU8(size_t offset, uint8_t v) { check(offset, 1); data_[offset] = v; }
    void setU16le(size_t offset, uint16_t v) { check(offset, 2); data_[offset] = uint8_t(v); data_[offset + 1] = uint8_t(v >> 8); }
    void setU32le(size_t offset, uint32_t v)
    {
        check(offset, 4);
        for (int i = 0; i < 4; ++i) data_[offset + i] = uint8_t(v >> (8 * i));
    }
    void setU64le(size_t offset, uint64_t v) { setU32le(offset, uint32_t(v)); setU32le(offset + 4, uint32_t(v >> 32)); }
    void setBytes(size_t offset, const void* src, size_t length) { check(offset, length); std::memcpy(data_ + offset, src, length); }

private:
    void check(size_t offset, size_t length) const
    {
        if (!(offset <= size_ && length <= size_ - offset))
            throw std::out_of_range("MutableByteSpan: field runs past the buffer");
    }

    uint8_t* data_;
    size_t size_;
};

} // namespace orvane
