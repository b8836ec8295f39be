/*
 * Packs one bank's record into 52 little-endian bytes and back: encode writes each field at a
 * fixed offset into a zeroed array, and decode reads the same offsets, so the two agree field for
 * field.
 */
#pragma once
// The 52-byte per-bank record: both slots' view of one bank with their checksum
// statuses. The engine's bank table in memory and the record of "slots.dat".

#include <array>
#include <cstdint>

#include "ByteSpan.h"
#include "ChecksumMatch.h"

namespace orvane {

struct BankRecord {
    static constexpr size_t kSize = 52;

    uint32_t primaryChecksum = 0;
    uint64_t primaryOffset = 0;
    uint32_t primarySize = 0;
    ChecksumMatch primaryStatus = ChecksumMatch::Matches;
    uint32_t secondaryChecksum = 0;
    uint64_t secondaryOffset = 0;
    uint32_t secondarySize = 0;
    ChecksumMatch secondaryStatus = ChecksumMatch::Matches;
    uint32_t primaryBankNumber = 0;
    uint32_t secondaryBankNumber = 0;

    std::array<uint8_t, kSize> encode() const
    {
        // The array is zeroed first, so the gap at bytes 4 to 7, which no field covers, is always
        // written as zeros; decode never reads it.
        std::array<uint8_t, kSize> bytes{};
        MutableByteSpan out(bytes.data(), bytes.size());
        out.setU32le(0, primaryChecksum);
        out.setU64le(8, primaryOffset);
        out.setU32le(16, primarySize);
        // Each status is stored as its signed 32-bit value, and decode casts it back the same way.
        out.setU32le(20, uint32_t(int32_t(primaryStatus)));
        out.setU32le(24, secondaryChecksum);
        out.setU64le(28, secondaryOffset);
        out.setU32le(36, secondarySize);
        out.setU32le(40, uint32_t(int32_t(secondaryStatus)));
        // The two bank numbers close the record at offsets 44 and 48, filling it to 52 = 48 + 4
        // bytes.
        out.setU32le(44, primaryBankNumber);
        out.setU32le(48, secondaryBankNumber);
        return bytes;
    }

    static BankRecord decode(ByteSpan b)   // b.size() >= 52
    {
        BankRecord r;
        r.primaryChecksum = b.u32le(0);
        r.primaryOffset = b.u64le(8);
        r.primarySize = b.u32le(16);
        r.primaryStatus = ChecksumMatch(int32_t(b.u32le(20)));
        r.secondaryChecksum = b.u32le(24);
        r.secondaryOffset = b.u64le(28);
        r.secondarySize = b.u32le(36);
        r.secondaryStatus = ChecksumMatch(int32_t(b.u32le(40)));
        r.primaryBankNumber = b.u32le(44);
        r.secondaryBankNumber = b.u32le(48);
        return r;
    }
};

} // namespace orvane
