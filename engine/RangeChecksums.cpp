#include "RangeChecksums.h"

#include <algorithm>

#include "ContainerFile.h"
#include "Crc32c.h"

namespace orvane {

namespace {
constexpr size_t kChunk = 1 << 20;
} // namespace

bool RangeChecksums::Of(uint64_t offset, uint64_t length, uint32_t& crc)
{
    const auto key = std::make_pair(offset, length);
    if (const auto found = known_.find(key); found != known_.end()) {
        crc = found->second;
        return true;
    }
    const uint64_t size = file_.GetSize();
    const uint64_t readable = offset >= size ? 0 : std::min(length, size - offset);
    if (readable > budget_)
        return false;
    budget_ -= readable;
    crc = compute(offset, length, readable);
    known_.emplace(key, crc);
    return true;
}

uint32_t RangeChecksums::compute(uint64_t offset, uint64_t length, uint64_t readable)
{
    if (chunk_.size() < std::min<uint64_t>(readable, kChunk))
        chunk_.resize(size_t(std::min<uint64_t>(readable, kChunk)));
    uint32_t crc = 0;
    uint64_t done = 0;
    while (done < readable) {
        const size_t want = size_t(std::min<uint64_t>(readable - done, chunk_.size()));
        const int64_t got = file_.ReadAt(offset + done, chunk_.data(), want);
        if (got <= 0)
            break;
        crc = Crc32c::Extend(crc, chunk_.data(), size_t(got));
        done += uint64_t(got);
    }
    return Crc32c::ExtendZeros(crc, length - done);
}

} // namespace orvane
