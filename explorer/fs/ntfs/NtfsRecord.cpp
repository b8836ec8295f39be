/*
 * Walks the attributes of an MFT record whose update sequence has already been undone. The walk
 * starts at the header's first-attribute offset, and each attribute begins where the previous
 * one's length ends. It is bounded by the used size, and the attributes accepted before a fault
 * are kept.
 */
#include "NtfsRecord.h"

namespace orvane {

namespace {
constexpr size_t kHeaderSize = 0x2A;   // the smallest file record header (NTFS 3.0)
}

NtfsRecord::Attributes NtfsRecord::attributes() const
{
    using namespace ntfs::attribute;
    Attributes result;
    size_t offset = b_.u16le(ntfs::record::kFirstAttribute);
    // An offset below 0x2A would read attribute headers out of the record header's own bytes.
    if (offset < kHeaderSize) {
        result.fault = "first attribute offset " + ntfs::Hex(offset) + " lies inside the record header";
        return result;
    }
    // The used size bounds the walk when it is sane; a record never reaches past its own bytes.
    const size_t used = b_.u32le(ntfs::record::kUsedSize);
    // A used size under the 48-byte minimum, or past the buffer, falls back to the buffer size.
    // For example, 0x1A0 in a 1024-byte buffer bounds the walk at 0x1A0.
    const size_t end = used >= kMinimumSize && used <= b_.size() ? used : b_.size();
    for (;;) {
        if (offset + 4 > end) {
            result.fault = "the attributes run past the record's used size " + ntfs::Hex(end) + " without an end marker";
            return result;
        }
        if (b_.u32le(offset + kType) == kEnd)
            return result;
        const uint32_t length = offset + 8 <= end ? b_.u32le(offset + kLength) : 0;
        const bool nonResident = offset + 9 <= end && b_.u8(offset + kNonResident) != 0;
        // Comparing against end - offset keeps offset + length from overflowing.
        if (length < NtfsAttribute::HeaderSize(nonResident) || length > end - offset) {
            result.fault = "attribute at " + ntfs::Hex(offset) + ": length " + ntfs::Hex(length)
                + " does not fit the record (" + ntfs::Hex(end) + ")";
            return result;
        }
        result.list.emplace_back(b_.sub(offset, length), offset);
        offset += length;
    }
}

} // namespace orvane
