#include "LvmChecksum.h"

#include <isa-l/crc.h>

namespace orvane {

// The zlib form inverts the value on the way in and out; LVM's does neither.
uint32_t LvmChecksum(ByteSpan bytes, uint32_t start)
{
    if (bytes.empty())
        return start;
    return ~crc32_gzip_refl(~start, bytes.data(), bytes.size());
}

} // namespace orvane
