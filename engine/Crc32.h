#pragma once
// CRC-32 with the zlib polynomial (reflected 0xEDB88320, initial value all
// ones, final complement): the checksum older writers gave their metadata
// slots and banks. Computed by zlib.

#include <cstddef>
#include <cstdint>

namespace orvane {

class Crc32 {
public:
    static uint32_t Compute(const void* data, size_t length);
    // Continues a CRC: Extend(Compute(a), b) == Compute(a + b).
    static uint32_t Extend(uint32_t crc, const void* data, size_t length);
    // Continues a CRC over `count` zero bytes without streaming them.
    static uint32_t ExtendZeros(uint32_t crc, uint64_t count);
};

} // namespace orvane
