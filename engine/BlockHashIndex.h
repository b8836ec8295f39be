#pragma once
// The first blockstore position of every block hash, for blocks whose own
// position does not hold their data: sorted once, searched per block, so a
// damaged file costs blocks + records rather than blocks x records.

#include <array>
#include <cstdint>
#include <vector>

#include "BlockRecordList.h"

namespace orvane {

class BlockHashIndex {
public:
    using Hash = std::array<uint8_t, 16>;

    explicit BlockHashIndex(const BlockRecordList& records);
    // The first record in blockstore order with this hash, or false.
    bool Find(const Hash& hash, uint64_t& index) const;

private:
    struct Entry {
        Hash hash;
        uint64_t index;
        bool operator<(const Entry& o) const { return hash != o.hash ? hash < o.hash : index < o.index; }
    };
    std::vector<Entry> entries_;
};

} // namespace orvane
