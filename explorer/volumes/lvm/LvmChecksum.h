#pragma once
// The checksum LVM2 puts on its label, metadata area headers and metadata
// text: the reflected CRC-32 of zlib's polynomial, started at 0xf597a6cf and
// not inverted at either end. A checksum over several pieces is computed by
// passing each piece the value of the one before.

#include <cstdint>

#include "ByteSpan.h"
#include "LvmFormat.h"

namespace orvane {

uint32_t LvmChecksum(ByteSpan bytes, uint32_t start = lvm_format::kChecksumStart);

} // namespace orvane
