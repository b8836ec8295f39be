#pragma once
// Another byte source whose reads of one range [from, to) are reported with
// a problem: a block the backup does not hold, a damaged one, a bad sector.
// The range reads as zeros, or, with keepBytes, as the bytes that are there
// (a read that delivered bytes but said they are not the disk's: a reader
// must not use them).

#include <algorithm>
#include <string>

#include "ByteSource.h"

namespace orvane::testing {

class ProblemRangeSource : public ByteSource {
public:
    ProblemRangeSource(const ByteSource& inner, uint64_t from, uint64_t to, ReadProblem kind, bool keepBytes = false)
        : inner_(inner), from_(from), to_(to), kind_(kind), keepBytes_(keepBytes)
    {
    }
    uint64_t size() const override { return inner_.size(); }
    ReadResult read(uint64_t offset, uint64_t length, uint8_t* out) const override
    {
        ReadResult result = inner_.read(offset, length, out);
        if (offset < to_ && offset + length > from_) {
            const uint64_t start = std::max(offset, from_), end = std::min(offset + length, to_);
            if (!keepBytes_)
                std::fill(out + (start - offset), out + (end - offset), uint8_t(0));
            result.Note(kind_, "block at offset " + std::to_string(from_));
        }
        return result;
    }

private:
    const ByteSource& inner_;
    uint64_t from_, to_;
    ReadProblem kind_;
    bool keepBytes_;
};

} // namespace orvane::testing
