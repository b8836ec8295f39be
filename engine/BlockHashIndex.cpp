/*
 * Builds a sorted list of (hash, position) pairs from the blockstore records that are not freed,
 * and finds the first position holding a hash by binary search.
 */
#include "BlockHashIndex.h"

#include <algorithm>

namespace orvane {

BlockHashIndex::BlockHashIndex(const BlockRecordList& records)
{
    entries_.reserve(records.Count());
    for (uint64_t i = 0; i < records.Count(); ++i)
        if (!records.at(i).isFreed())
            entries_.push_back({records.at(i).hash(), i});
    std::sort(entries_.begin(), entries_.end());
}

bool BlockHashIndex::Find(const Hash& hash, uint64_t& index) const
{
    // Index 0 sorts before every real entry with this hash, so lower_bound lands on its lowest
    // position.
    auto it = std::lower_bound(entries_.begin(), entries_.end(), Entry{hash, 0});
    if (it == entries_.end() || it->hash != hash)
        return false;
    index = it->index;
    return true;
}

} // namespace orvane
