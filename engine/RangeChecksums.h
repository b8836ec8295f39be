#pragma once
// CRC-32C and CRC-32 of container byte ranges for the slot and bank checks,
// both in one pass over the bytes. Bytes past
// the end of the file count as zeros and are folded in arithmetically, never
// read. Each distinct range is read once, and the bytes read in all are
// bounded: a slot whose thousands of entries all claim the whole file costs
// no more than a few reads of it.

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "ChecksumKind.h"

namespace orvane {

class ContainerFile;

class RangeChecksums {
public:
    // `budget`: the most bytes read from the file, over all ranges.
    RangeChecksums(const ContainerFile& file, uint64_t budget) : file_(file), budget_(budget) {}

    // False (crcs untouched) when reading the range would pass the budget.
    bool Of(uint64_t offset, uint64_t length, RangeCrcs& crcs);
    // The CRC-32C alone.
    bool Of(uint64_t offset, uint64_t length, uint32_t& crc);

private:
    RangeCrcs compute(uint64_t offset, uint64_t length, uint64_t readable);

    const ContainerFile& file_;
    uint64_t budget_;
    std::map<std::pair<uint64_t, uint64_t>, RangeCrcs> known_;
    std::vector<uint8_t> chunk_;
};

} // namespace orvane
