/*
 * Reads a slice of a parent source: the slice is clamped to the parent when built, and each read
 * is clamped to the slice.
 */
#include "PartitionSource.h"

#include <algorithm>
#include <string>

namespace orvane {

PartitionSource::PartitionSource(const ByteSource& parent, uint64_t start, uint64_t length)
    : parent_(parent),
      start_(std::min(start, parent.size())),
      length_(std::min(length, parent.size() - std::min(start, parent.size())))
{
}

ReadResult PartitionSource::read(uint64_t offset, uint64_t length, uint8_t* out) const
{
    // offset <= size && length <= size - offset, written so that neither side can overflow.
    const uint64_t inside = offset <= length_ ? std::min(length, length_ - offset) : 0;
    // Only the inside part reaches the parent, shifted by the slice's start; the zeroed tail is
    // then added to the parent's byte count.
    ReadResult result = inside == 0 ? ReadResult::Ok(0) : parent_.read(start_ + offset, inside, out);
    if (inside < length) {
        std::fill(out + inside, out + length, uint8_t(0));
        result.bytes += length - inside;
        result.Note(ReadProblem::Unreadable, "offset " + std::to_string(offset + inside) + " lies past the end of the partition at "
                                                 + std::to_string(start_) + " (" + std::to_string(length_) + " bytes)");
    }
    return result;
}

} // namespace orvane
