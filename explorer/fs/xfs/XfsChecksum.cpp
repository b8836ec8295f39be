/*
 * Verifies a version 5 XFS block's CRC-32C by hashing it in three pieces, so the stored field
 * counts as zeros without copying the block.
 */
#include "XfsChecksum.h"

#include "Crc32c.h"

namespace orvane {

bool XfsChecksumMatches(ByteSpan block, size_t crcOffset)
{
    constexpr size_t kFieldSize = 4;
    if (!block.contains(crcOffset, kFieldSize))
        return false;
    uint32_t crc = Crc32c::Compute(block.data(), crcOffset);
    crc = Crc32c::ExtendZeros(crc, kFieldSize);
    const size_t rest = crcOffset + kFieldSize;
    crc = Crc32c::Extend(crc, block.data() + rest, block.size() - rest);
    return crc == block.u32le(crcOffset);
}

} // namespace orvane
