/*
 * Maps an offset in the logical volume to the piece holding it, then to a physical volume and an
 * offset on it, and reads piece by piece until the request is filled. Each piece starts where the
 * one before ended, so the starts are sorted and can be searched.
 */
#include "LogicalVolumeSource.h"

#include <algorithm>
#include <cstring>

namespace orvane {

void LogicalVolumeSource::addPiece(uint64_t length, uint64_t stripeBytes, std::vector<Stripe> stripes)
{
    // The piece starts at the current size, which keeps pieces_ sorted by start for the search in
    // read.
    pieces_.push_back({size_, length, stripeBytes, std::move(stripes)});
    size_ += length;
}

uint64_t LogicalVolumeSource::readInPiece(const Piece& piece, uint64_t offset, uint64_t length, uint8_t* out,
                                          ReadResult& result) const
{
    const uint64_t within = offset - piece.start;
    uint64_t count = std::min(length, piece.length - within);
    const Stripe* stripe = &piece.stripes.front();
    uint64_t at = stripe->offset + within;
    if (piece.stripes.size() > 1) {
        const uint64_t chunk = within / piece.stripeBytes;
        const uint64_t inChunk = within % piece.stripeBytes;
        stripe = &piece.stripes[chunk % piece.stripes.size()];
        // Chunks go to the stripes in turn. Example: stripeBytes 64 KiB, 2 stripes, within 200 KiB
        // gives chunk 3 and inChunk 8 KiB, so stripe 1 at its offset plus 1×64 KiB plus 8 KiB, and
        // count ends at the chunk's end, 56 KiB on.
        at = stripe->offset + (chunk / piece.stripes.size()) * piece.stripeBytes + inChunk;
        count = std::min(count, piece.stripeBytes - inChunk);
    }
    result.Merge(stripe->source->read(at, count, out));
    return count;
}

ReadResult LogicalVolumeSource::read(uint64_t offset, uint64_t length, uint8_t* out) const
{
    ReadResult result = ReadResult::Ok();
    uint64_t done = 0;
    // Comparing done with size_ - offset, once offset < size_ is known, stops at the volume's end
    // without computing a sum that could pass 64 bits.
    while (done < length && offset < size_ && done < size_ - offset) {
        const uint64_t at = offset + done;
        // upper_bound gives the first piece starting after `at`, and the one before it holds `at`.
        // The first piece starts at 0 and `at` < size_, so next is never begin().
        const auto next = std::upper_bound(pieces_.begin(), pieces_.end(), at,
                                           [](uint64_t value, const Piece& piece) { return value < piece.start; });
        done += readInPiece(*(next - 1), at, length - done, out + done, result);
    }
    // The tail is zeroed and still counted in bytes, so the caller gets `length` bytes with the
    // problem noted.
    if (done < length) {
        std::memset(out + done, 0, length - done);
        result.Note(ReadProblem::Unreadable,
                    "offset " + std::to_string(offset + done) + " lies past the logical volume's end");
        result.bytes += length - done;
    }
    return result;
}

} // namespace orvane
