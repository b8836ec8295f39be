#pragma once
// A file a mount shows whose bytes cannot be read at all (its block list
// could not be compiled, its blocks cannot be read): every read fails with
// the reason, so a reader gets an error rather than zeros.

#include <algorithm>
#include <string>

#include "ByteSource.h"

namespace orvane {

class UnreadableSource : public ByteSource {
public:
    UnreadableSource(uint64_t size, ReadResult why) : size_(size), why_(std::move(why)) {}

    uint64_t size() const override { return size_; }
    ReadResult read(uint64_t, uint64_t length, uint8_t* out) const override
    {
        std::fill(out, out + length, uint8_t(0));
        ReadResult result = why_;
        result.bytes = length;
        return result;
    }

private:
    uint64_t size_;
    ReadResult why_;
};

} // namespace orvane
