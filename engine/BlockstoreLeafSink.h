#pragma once
// Where a layout's walk of the blockstore hands the descriptor pages it finds.

#include <cstdint>

#include "PageRef.h"

namespace orvane {

class BlockstoreLeafSink {
public:
    virtual ~BlockstoreLeafSink() = default;
    // Takes one listed descriptor page (one that cannot be read or holds no
    // descriptor is left out); false when the walk is to end there.
    virtual bool AddLeaf(PageRef ref) = 0;
    // The descriptor pages taken so far.
    virtual uint64_t LeafCount() const = 0;
};

} // namespace orvane
