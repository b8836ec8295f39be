#pragma once
// CRC-32C (Castagnoli; reflected, initial value all ones, final complement),
// the checksum of metadata slots, banks and unpacked blocks. Uses the CPU's
// CRC32 instruction through ISA-L where the processor has it.

#include <cstddef>
#include <cstdint>

namespace orvane {

class Crc32c {
public:
    // CRC of a whole buffer.
    static uint32_t Compute(const void* data, size_t length);
    // Continues a CRC: Extend(Compute(a), b) == Compute(a + b).
    static uint32_t Extend(uint32_t crc, const void* data, size_t length);
    // Continues a CRC over `count` zero bytes in O(log count), so a range that
    // runs past the end of a file is checksummed without streaming its zeros.
    static uint32_t ExtendZeros(uint32_t crc, uint64_t count);
};

} // namespace orvane
