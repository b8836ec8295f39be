#include "Crc32c.h"

#include <isa-l/crc.h>

#include <array>
#include <climits>

namespace orvane {

namespace {

constexpr uint32_t kReflectedPolynomial = 0x82F63B78;

// A linear map on the 32-bit CRC register, as the images of its 32 unit vectors.
using Gf2Matrix = std::array<uint32_t, 32>;

uint32_t apply(const Gf2Matrix& m, uint32_t vector)
{
    uint32_t sum = 0;
    for (int bit = 0; vector != 0; ++bit, vector >>= 1)
        if (vector & 1)
            sum ^= m[bit];
    return sum;
}

Gf2Matrix compose(const Gf2Matrix& a, const Gf2Matrix& b)   // a after b
{
    Gf2Matrix r;
    for (int i = 0; i < 32; ++i)
        r[i] = apply(a, b[i]);
    return r;
}

Gf2Matrix oneZeroByte()
{
    Gf2Matrix oneBit;
    oneBit[0] = kReflectedPolynomial;
    for (int i = 1; i < 32; ++i)
        oneBit[i] = 1u << (i - 1);
    Gf2Matrix m = oneBit;
    for (int i = 1; i < 8; ++i)
        m = compose(oneBit, m);
    return m;
}

// The maps of 2^k zero bytes, built once: every call only applies them.
const std::array<Gf2Matrix, 64>& zeroPowers()
{
    static const std::array<Gf2Matrix, 64> powers = [] {
        std::array<Gf2Matrix, 64> p;
        p[0] = oneZeroByte();
        for (size_t k = 1; k < p.size(); ++k)
            p[k] = compose(p[k - 1], p[k - 1]);
        return p;
    }();
    return powers;
}

} // namespace

uint32_t Crc32c::Extend(uint32_t crc, const void* data, size_t length)
{
    // ISA-L keeps the register without the final complement.
    uint32_t reg = ~crc;
    auto* p = static_cast<unsigned char*>(const_cast<void*>(data));
    while (length > 0) {
        int chunk = length > size_t(INT_MAX / 2) ? INT_MAX / 2 : int(length);
        reg = crc32_iscsi(p, chunk, reg);
        p += chunk;
        length -= size_t(chunk);
    }
    return ~reg;
}

uint32_t Crc32c::Compute(const void* data, size_t length)
{
    return Extend(0, data, length);
}

uint32_t Crc32c::ExtendZeros(uint32_t crc, uint64_t count)
{
    uint32_t reg = ~crc;
    const auto& powers = zeroPowers();
    for (size_t k = 0; count != 0; ++k, count >>= 1)
        if (count & 1)
            reg = apply(powers[k], reg);
    return ~reg;
}

} // namespace orvane
