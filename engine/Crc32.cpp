/*
 * Computes the zlib CRC-32 by handing zlib the buffer in chunks of at most UINT_MAX / 2 bytes. It
 * extends a CRC over a run of zeros by combining precomputed CRCs of power-of-two zero runs, one
 * for each set bit of the count.
 */
#include "Crc32.h"

#include <array>
#include <climits>
#include <zlib.h>

namespace orvane {

namespace {

// The CRC of 2^k zero bytes, k = 0 .. 61.
const std::array<uint32_t, 62>& zeroRunCrcs()
{
    static const std::array<uint32_t, 62> runs = [] {
        std::array<uint32_t, 62> r{};
        const unsigned char zero = 0;
        r[0] = uint32_t(::crc32(0L, &zero, 1));
        for (size_t k = 1; k < r.size(); ++k)
            r[k] = uint32_t(::crc32_combine64(r[k - 1], r[k - 1], z_off64_t(uint64_t(1) << (k - 1))));
        return r;
    }();
    return runs;
}

} // namespace

uint32_t Crc32::Extend(uint32_t crc, const void* data, size_t length)
{
    auto* p = static_cast<const Bytef*>(data);
    uLong reg = crc;
    while (length > 0) {
        const uInt chunk = length > size_t(UINT_MAX / 2) ? UINT_MAX / 2 : uInt(length);
        reg = ::crc32(reg, p, chunk);
        p += chunk;
        length -= chunk;
    }
    return uint32_t(reg);
}

uint32_t Crc32::Compute(const void* data, size_t length)
{
    return Extend(0, data, length);
}

uint32_t Crc32::ExtendZeros(uint32_t crc, uint64_t count)
{
    const auto& runs = zeroRunCrcs();
    // Count 5 (binary 101) appends runs[0], one zero, then runs[2], four zeros.
    for (size_t k = 0; count != 0 && k < runs.size(); ++k, count >>= 1)
        if (count & 1)
            crc = uint32_t(::crc32_combine64(crc, runs[k], z_off64_t(uint64_t(1) << k)));
    return crc;
}

} // namespace orvane
