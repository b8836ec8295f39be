#pragma once
// CRC-32C or CRC-32 of container byte ranges for the slot and bank checks.
// Bytes past the end of the file count as zeros and are folded in
// arithmetically, never read. Each distinct range is read once for each kind
// asked of it, and the bytes read in all are bounded: a slot whose thousands
// of entries all claim the whole file costs no more than a few reads of it.

#include <cstdint>
#include <map>
#include <tuple>
#include <vector>

#include "ChecksumKind.h"

namespace orvane {

class ContainerFile;

class RangeChecksums {
public:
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

private:
    uint32_t compute(uint64_t offset, uint64_t length, uint64_t readable, ChecksumKind kind);

    const ContainerFile& file_;
    uint64_t budget_;
    std::map<std::tuple<uint64_t, uint64_t, ChecksumKind>, uint32_t> known_;
    std::vector<uint8_t> chunk_;
};

} // namespace orvane
