/*
 * Undoes the update sequence of a FILE or INDX record in place. The header and every stride are
 * validated first, and bytes are written only once all checks pass.
 */
#include "NtfsFixup.h"

#include <vector>

#include "ByteSpan.h"
#include "NtfsFormat.h"

namespace orvane {

bool ApplyNtfsFixup(uint8_t* record, size_t size)
{
    using namespace ntfs::multi_sector;
    const ByteSpan bytes(record, size);
    // Needs at least one whole 512-byte stride and the 8-byte header that holds the array's offset
    // and count.
    if (size == 0 || size % ntfs::kSectorBytes != 0 || !bytes.contains(0, 8))
        return false;
    const size_t offset = bytes.u16le(kUpdateSequenceOffset);
    const size_t count = bytes.u16le(kUpdateSequenceCount);
    const size_t strides = size / ntfs::kSectorBytes;
    // The array holds the sequence number followed by one displaced value per stride. A 1024-byte
    // record has 2 strides, so count is 3 and the array is 6 bytes.
    if (offset % 2 != 0 || count != strides + 1 || !bytes.contains(offset, 2 * count))
        return false;

    const uint16_t sequenceNumber = bytes.u16le(offset);
    // Every stride is checked before any is written, so a false return leaves the record
    // untouched.
    for (size_t stride = 0; stride < strides; ++stride)
        if (bytes.u16le((stride + 1) * ntfs::kSectorBytes - 2) != sequenceNumber)
            return false;
    // The array may itself cross a stride's end: take it before writing.
    std::vector<uint16_t> displaced(strides);
    for (size_t stride = 0; stride < strides; ++stride)
        displaced[stride] = bytes.u16le(offset + 2 * (stride + 1));
    MutableByteSpan out(record, size);
    for (size_t stride = 0; stride < strides; ++stride)
        out.setU16le((stride + 1) * ntfs::kSectorBytes - 2, displaced[stride]);
    return true;
}

} // namespace orvane
