#pragma once
// The CRC-32C that version 5 XFS metadata carries: computed over the whole
// block with the checksum field counted as zeros, stored little-endian.

#include <cstddef>
#include <cstdint>

#include "ByteSpan.h"

namespace orvane {

// True when the u32 at `crcOffset` of `block` is the block's checksum; false
// too when the field does not lie inside the block.
bool XfsChecksumMatches(ByteSpan block, size_t crcOffset);

} // namespace orvane
