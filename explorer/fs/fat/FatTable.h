#pragma once
// The file allocation table of a FAT volume: the next cluster of a chain, and
// whole chains with a loop guard and a bound. The table is read in chunks as
// chains reach them; a chunk of the first table that cannot be read is read
// from the next copy (the copies are kept alike unless the volume says
// otherwise), so a damaged sector of one table loses nothing.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "ByteSource.h"
#include "FatLayout.h"
#include "ReadResult.h"

namespace orvane {

// A run of clusters that follow each other on the volume.
struct FatClusterRun {
    uint32_t first = 0;
    uint32_t count = 0;
};

class FatTable {
public:
    // `volumeOffset`: the volume's first byte on `disk`, which outlives the table.
    FatTable(const ByteSource& disk, uint64_t volumeOffset, const FatLayout& layout);

    // The table the volume's reading starts with: the first whose first entry
    // holds the media byte and that can be read, else the first. False with
    // `why` when no table can be read at all.
    bool choose(std::string& why);
    uint32_t chosen() const { return chosen_; }

    // The chain that starts at `first`, as runs, stopping at its end, after
    // `most` clusters or at a fault; `problem` names the fault (a loop, a
    // free or bad cluster, a value that is no cluster, a table that cannot be
    // read). Returns the clusters collected.
    uint64_t chain(uint32_t first, uint64_t most, std::vector<FatClusterRun>& runs, ReadResult& problem);

private:
    static constexpr uint64_t kChunkBytes = 64 * 1024;
    static constexpr size_t kMaxChunks = 64;

    enum class Next { Cluster, End, Free, Bad, Invalid, Unreadable };
    Next next(uint32_t cluster, uint32_t& value, ReadResult& read);
    // The table's bytes [offset, offset + length), from the chosen copy or the next readable one.
    bool tableBytes(uint64_t offset, size_t length, uint8_t* out, ReadResult& read);
    struct Chunk {
        std::vector<uint8_t> bytes;
        ReadResult read;
    };
    const Chunk& chunk(uint32_t copy, uint64_t index);
    std::vector<uint32_t> copiesInOrder() const;
    uint64_t tableBytesOfOne() const { return layout_.fatSectors * layout_.bytesPerSector; }

    const ByteSource& disk_;
    uint64_t volumeOffset_;
    FatLayout layout_;
    uint32_t chosen_ = 0;
    // Chunks by (copy, index), cleared when full.
    std::unordered_map<uint64_t, Chunk> chunks_;
};

} // namespace orvane
