#pragma once
// CRC-32C or CRC-32 of container byte ranges for the slot and bank checks.
// Bytes past the end of the file count as zeros and are folded in
// arithmetically, never read. Each distinct range is read once for each kind
// asked of it, and the bytes read in all are bounded: a slot whose thousands
// of entries all claim the whole file costs no more than a few reads of it.

#include <cstdint>
#include <map>
#include <tuple>
#include <utility>
#include <vector>

#include "ChecksumKind.h"

namespace orvane {

class ContainerFile;

class RangeChecksums {
public:
    // Each range's checksum of one kind: (offset, length, kind) -> CRC.
    using Known = std::map<std::tuple<uint64_t, uint64_t, ChecksumKind>, uint32_t>;

    // `budget`: the most bytes read from the file, over all ranges.
    RangeChecksums(const ContainerFile& file, uint64_t budget) : file_(file), budget_(budget) {}

    // A fresh budget for the next round of checks; the ranges already read stay known.
    void Renew(uint64_t budget) { budget_ = budget; }
    // False (crc untouched) when reading the range would pass the budget.
    bool Of(uint64_t offset, uint64_t length, ChecksumKind kind, uint32_t& crc);
    // The CRC-32C.
    bool Of(uint64_t offset, uint64_t length, uint32_t& crc) { return Of(offset, length, ChecksumKind::Crc32c, crc); }
    // Whether `stored` is the range's checksum of the expected kind or, failing
    // that, of the other (read only then); `matched` names the kind that
    // matched. `checked` is false when the budget stopped the reading.
    bool Matches(uint64_t offset, uint64_t length, uint32_t stored, ChecksumKind expected, ChecksumKind& matched,
                 bool& checked);

    // Computes the checksums of `ranges` of one kind on all cores ahead of the
    // Of() calls that will ask for them. The ranges are taken in order, as far
    // as the budget would let Of() read them; the budget itself is spent only
    // when Of() asks, so every range is checked or left unchecked as without it.
    void Prefetch(const std::vector<std::pair<uint64_t, uint64_t>>& ranges, ChecksumKind kind);

    // Checksums read from this same file before (KeptChecksums): a range found
    // there is not read again. It still counts against the budget as if it
    // were read, so every range is checked or left unchecked as before.
    void TakeKept(Known kept) { kept_ = std::move(kept); }
    // Whether any range was read from the file rather than taken from the kept ones.
    bool ReadAny() const { return readAny_; }
    const Known& Ranges() const { return known_; }

private:
    uint32_t compute(uint64_t offset, uint64_t length, uint64_t readable, ChecksumKind kind,
                     std::vector<uint8_t>& chunk) const;
    uint64_t readableOf(uint64_t offset, uint64_t length) const;

    const ContainerFile& file_;
    uint64_t budget_;
    Known known_;
    Known kept_;
    Known prefetched_;   // computed ahead of Of(), not yet asked for
    bool readAny_ = false;
    std::vector<uint8_t> chunk_;
};

} // namespace orvane
