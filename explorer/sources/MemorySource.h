#pragma once
// A disk held in memory: for readers tested or fuzzed on plain bytes. Bytes
// past its end read as zeros and the read says it could not deliver them.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "ByteSource.h"

namespace orvane {

class MemorySource : public ByteSource {
public:
    explicit MemorySource(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}

    uint64_t size() const override { return bytes_.size(); }
    ReadResult read(uint64_t offset, uint64_t length, uint8_t* out) const override
    {
        const uint64_t inside = offset <= bytes_.size() ? std::min<uint64_t>(length, bytes_.size() - offset) : 0;
        std::copy_n(bytes_.begin() + long(inside == 0 ? 0 : offset), inside, out);
        std::fill(out + inside, out + length, uint8_t(0));
        ReadResult result = ReadResult::Ok(length);
        if (inside < length)
            result.Note(ReadProblem::Unreadable, "offset " + std::to_string(offset + inside) + " lies past the disk's end");
        return result;
    }

    std::vector<uint8_t>& bytes() { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
};

} // namespace orvane
