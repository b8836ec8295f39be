#pragma once
// A regular file of a mount: any byte source (a stored file, a partition of a
// stored disk, a file composed over several containers), its size, its times
// and where it holds zeros the backup stores as zeros (holes). Holes are given
// per block of a grid: block k covers bytes [k x blockSize - origin, ...) of
// the file, so a partition that starts inside a disk's block uses the disk's
// grid with the partition's start as its origin.

#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>

#include "ByteSource.h"
#include "CachedSource.h"

namespace orvane {

struct MountedFile {
    const ByteSource* source = nullptr;
    uint64_t size = 0;
    timespec modified{}, accessed{}, changed{};

    // When set, the decoded blocks behind the file: byte b of the file is
    // byte b + blocksOffset of `blocks`, so a read can hand on the cache's
    // memory as it is instead of a copy.
    const CachedSource* blocks = nullptr;
    uint64_t blocksOffset = 0;

    // Holes: none unless both are set.
    uint32_t holeBlockSize = 0;
    uint64_t holeOrigin = 0;
    std::function<bool(uint64_t block)> blockIsHole;

    // SEEK_DATA: the first offset at or after `offset` that is not in a hole;
    // none when there is none before the end.
    std::optional<uint64_t> nextData(uint64_t offset) const;
    // SEEK_HOLE: the first offset at or after `offset` in a hole, the end when
    // no hole comes first; none past the end.
    std::optional<uint64_t> nextHole(uint64_t offset) const;
    // Bytes outside holes, for the allocated size the mount reports.
    uint64_t heldBytes() const;

private:
    bool hasHoles() const { return holeBlockSize != 0 && blockIsHole; }
    // The grid block of file byte `offset`, and where it ends in the file (at most the size).
    uint64_t blockOf(uint64_t offset) const { return (offset + holeOrigin) / holeBlockSize; }
    uint64_t blockEnd(uint64_t block) const;
    // The first offset at or after `offset` whose block is a hole (or is not).
    std::optional<uint64_t> firstWhere(uint64_t offset, bool hole) const;
};

} // namespace orvane
