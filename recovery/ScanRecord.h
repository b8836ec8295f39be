#pragma once
// One sector the whole-file scan recognised: 34 bytes, little-endian, as the
// records of "scan.dat" lie back to back.
//
//   0  u16  state   0 in the file; the bank pairing sets 1 (hashed) and 2 (paired)
//   2  u64  offset  file offset of the sector (a multiple of 512)
//   10 u32  value   kind 1: the bank header's u16 at +0; kinds 4 and 5: that of the
//                   last bank header met before; the pairing: the bank's length in pages
//   14 u32  kind    the sector kind (1, 4, 5, 7 or 10)
//   18 16   digest  MD5 of the whole bank, filled by the pairing

#include <array>
#include <cstdint>

#include "ByteSpan.h"

namespace orvane {

struct ScanRecord {
    static constexpr size_t kSize = 34;
    static constexpr uint32_t kState = 0, kOffset = 2, kValue = 10, kKind = 14, kDigest = 18;

    uint16_t state = 0;
    uint64_t offset = 0;
    uint32_t value = 0;
    uint32_t kind = 0;
    std::array<uint8_t, 16> digest{};

    static ScanRecord decode(ByteSpan b)   // b.size() >= kSize
    {
        ScanRecord r;
        r.state = b.u16le(kState);
        r.offset = b.u64le(kOffset);
        r.value = b.u32le(kValue);
        r.kind = b.u32le(kKind);
        b.copyTo(kDigest, r.digest.data(), r.digest.size());
        return r;
    }
    std::array<uint8_t, kSize> encode() const
    {
        std::array<uint8_t, kSize> bytes{};
        MutableByteSpan out(bytes.data(), bytes.size());
        out.setU16le(kState, state);
        out.setU64le(kOffset, offset);
        out.setU32le(kValue, value);
        out.setU32le(kKind, kind);
        out.setBytes(kDigest, digest.data(), digest.size());
        return bytes;
    }
};

} // namespace orvane
