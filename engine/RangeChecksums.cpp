#include "RangeChecksums.h"

#include <algorithm>

#include "ContainerFile.h"
#include "Crc32.h"
#include "Crc32c.h"

namespace orvane {

namespace {
// Small enough to stay in the processor's cache between the copy out of the
// page cache and the checksum.
constexpr size_t kChunk = 256u << 10;
} // namespace

bool RangeChecksums::Of(uint64_t offset, uint64_t length, ChecksumKind kind, uint32_t& crc)
{
    const auto key = std::make_tuple(offset, length, kind);
    if (const auto found = known_.find(key); found != known_.end()) {
        crc = found->second;
        return true;
    }
    const uint64_t size = file_.GetSize();
    const uint64_t readable = offset >= size ? 0 : std::min(length, size - offset);
    if (readable > budget_)
        return false;
    budget_ -= readable;
    if (const auto kept = kept_.find(key); kept != kept_.end()) {
        crc = kept->second;
    } else {
        crc = compute(offset, length, readable, kind);
        readAny_ = true;
    }
    known_.emplace(key, crc);
    return true;
}

bool RangeChecksums::Matches(uint64_t offset, uint64_t length, uint32_t stored, ChecksumKind expected,
                             ChecksumKind& matched, bool& checked)
{
    const ChecksumKind other = expected == ChecksumKind::Crc32c ? ChecksumKind::Crc32 : ChecksumKind::Crc32c;
    matched = expected;
    checked = true;
    for (ChecksumKind kind : {expected, other}) {
        uint32_t crc = 0;
        if (!Of(offset, length, kind, crc)) {
            checked = false;
            return false;
        }
        if (crc == stored) {
            matched = kind;
            return true;
        }
    }
    return false;
}

uint32_t RangeChecksums::compute(uint64_t offset, uint64_t length, uint64_t readable, ChecksumKind kind)
{
    const bool castagnoli = kind == ChecksumKind::Crc32c;
    if (chunk_.size() < std::min<uint64_t>(readable, kChunk))
        chunk_.resize(size_t(std::min<uint64_t>(readable, kChunk)));
    uint32_t crc = 0;
    uint64_t done = 0;
    while (done < readable) {
        const size_t want = size_t(std::min<uint64_t>(readable - done, chunk_.size()));
        const int64_t got = file_.ReadAt(offset + done, chunk_.data(), want);
        if (got <= 0)
            break;
        crc = castagnoli ? Crc32c::Extend(crc, chunk_.data(), size_t(got)) : Crc32::Extend(crc, chunk_.data(), size_t(got));
        done += uint64_t(got);
    }
    return castagnoli ? Crc32c::ExtendZeros(crc, length - done) : Crc32::ExtendZeros(crc, length - done);
}

} // namespace orvane
