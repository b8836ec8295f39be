#include "MountedFile.h"

#include <algorithm>

namespace orvane {

namespace {
// A size read from a damaged container may claim far more blocks than any
// disk has: past this many grid blocks from where a scan starts, the rest of
// the file counts as data, which a hole search may always say.
constexpr uint64_t kMostScannedBlocks = uint64_t(1) << 26;
} // namespace

// Never before the block's own start, so a scan always moves on.
uint64_t MountedFile::blockEnd(uint64_t block) const
{
    if (block >= (UINT64_MAX - holeOrigin) / holeBlockSize - 1)
        return size;
    const uint64_t end = (block + 1) * holeBlockSize;
    return end <= holeOrigin ? 0 : std::min(size, end - holeOrigin);
}

std::optional<uint64_t> MountedFile::firstWhere(uint64_t offset, bool hole) const
{
    uint64_t scanned = 0;
    for (uint64_t at = offset; at < size; ++scanned) {
        if (scanned == kMostScannedBlocks)
            return hole ? std::nullopt : std::optional<uint64_t>(at);
        const uint64_t block = blockOf(at);
        if (blockIsHole(block) == hole)
            return at;
        at = blockEnd(block);
    }
    return std::nullopt;
}

std::optional<uint64_t> MountedFile::nextData(uint64_t offset) const
{
    if (offset >= size)
        return std::nullopt;
    return hasHoles() ? firstWhere(offset, false) : offset;
}

std::optional<uint64_t> MountedFile::nextHole(uint64_t offset) const
{
    if (offset >= size)
        return std::nullopt;
    return hasHoles() ? firstWhere(offset, true).value_or(size) : size;
}

uint64_t MountedFile::heldBytes() const
{
    if (!hasHoles())
        return size;
    uint64_t held = 0;
    for (uint64_t at = 0, scanned = 0; at < size; ++scanned) {
        if (scanned == kMostScannedBlocks)
            return held + (size - at);
        const uint64_t block = blockOf(at);
        const uint64_t end = blockEnd(block);
        if (!blockIsHole(block))
            held += end - at;
        at = end;
    }
    return held;
}

} // namespace orvane
