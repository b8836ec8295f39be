#include "Decompressor.h"

#include <climits>
#include <lz4.h>

namespace orvane {

int Decompressor::Decompress(const uint8_t* source, size_t sourceLength, uint8_t* destination, size_t destinationLength) const
{
    if (kind_ != kLz4 || sourceLength == 0)
        return 0;
    if (sourceLength > size_t(INT_MAX) || destinationLength > size_t(INT_MAX))
        return -1;
    // The partial decoder keeps what it produced when the output ends early;
    // the caller zero-fills the rest.
    return LZ4_decompress_safe_partial(reinterpret_cast<const char*>(source), reinterpret_cast<char*>(destination),
                                       int(sourceLength), int(destinationLength), int(destinationLength));
}

} // namespace orvane
