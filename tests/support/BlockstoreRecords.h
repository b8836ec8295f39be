#pragma once
// The records of a built blockstore, in blockstore order, kept as runs of
// records that share one stored block: one record for each distinct file
// block, and runs of any length for the records no file uses, so a blockstore
// of a million records costs a few bytes until its pages are written.
//
// A freed record is written as the backup product leaves an entry it freed:
// kind 4, usage 0, an all-zero hash, compression 0 and sizes 0, its offset and
// allocated size still naming the space its block held.

#include <array>
#include <cstdint>
#include <vector>

#include "ByteSpan.h"

namespace orvane::testing {

class BlockSpool;
struct StoredBlock;

class BlockstoreRecords {
public:
    // Appends `count` records of stored block `block`; returns the first one's index.
    uint64_t add(uint32_t block, uint64_t count = 1);
    // Appends `count` freed records whose space is that of stored block `block`.
    uint64_t addFreed(uint32_t block, uint64_t count);
    uint64_t count() const { return count_; }
    uint32_t blockOf(uint64_t record) const;
    bool isFreed(uint64_t record) const;
    uint64_t leafPageCount() const;
    // Every record of a block (not the freed ones) names this key set.
    void setKeySetId(const std::array<uint8_t, 16>& id) { keySetId_ = id; }

    // Writes the descriptors of leaf page `leaf` (records 68 x leaf onward)
    // into `page`, which the caller zeroed; `blockOffsets` holds the container
    // offset of every stored block.
    void encodeLeafPage(uint64_t leaf, const BlockSpool& spool, const std::vector<uint64_t>& blockOffsets,
                        MutableByteSpan page) const;

    // Bytes a stored block occupies in the container: its size rounded up to a page.
    static uint32_t allocatedSize(const StoredBlock& block);

private:
    struct Run {
        uint64_t first = 0;
        uint64_t count = 0;
        uint32_t block = 0;
        bool freed = false;
    };
    uint64_t append(uint32_t block, uint64_t count, bool freed);
    size_t runOf(uint64_t record) const;

    std::vector<Run> runs_;
    std::array<uint8_t, 16> keySetId_{};
    uint64_t count_ = 0;
};

} // namespace orvane::testing
