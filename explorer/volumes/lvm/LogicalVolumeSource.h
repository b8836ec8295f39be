#pragma once
// A logical volume read as one disk: each segment's bytes come from the
// physical volumes it lies on, a linear segment from one run of extents, a
// striped one in turns of stripe-size chunks over several. Offsets are the
// logical volume's; nothing outside the pieces added is read. The volume
// holds its physical volumes, which hold the disk: only the disk must outlive it.

#include <cstdint>
#include <memory>
#include <vector>

#include "ByteSource.h"

namespace orvane {

class LogicalVolumeSource : public ByteSource {
public:
    struct Stripe {
        std::shared_ptr<const ByteSource> source;   // the physical volume
        uint64_t offset = 0;                  // bytes: where the stripe's first chunk starts
    };
    // `length` bytes of the volume from where the pieces added so far end;
    // with more than one stripe, `stripeBytes` is the chunk size (length a
    // multiple of it and of the stripe count is the caller's to check).
    void addPiece(uint64_t length, uint64_t stripeBytes, std::vector<Stripe> stripes);

    uint64_t size() const override { return size_; }
    // Bytes past the volume's end read as zeros, reported unreadable.
    ReadResult read(uint64_t offset, uint64_t length, uint8_t* out) const override;

private:
    struct Piece {
        uint64_t start = 0;
        uint64_t length = 0;
        uint64_t stripeBytes = 0;
        std::vector<Stripe> stripes;
    };
    // Reads from one piece, no further than one chunk; the bytes read.
    uint64_t readInPiece(const Piece& piece, uint64_t offset, uint64_t length, uint8_t* out, ReadResult& result) const;

    std::vector<Piece> pieces_;
    uint64_t size_ = 0;
};

} // namespace orvane
