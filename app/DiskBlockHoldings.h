#pragma once
// Which parts of a disk the explorer's reader can deliver: a stored disk's
// block list leaves out blocks an incremental backup does not hold, and a
// list may end before the disk does; a local image ends where its file ends.
// Used to mark the files whose data lies (partly) where nothing is held. A
// disk read inside a VHDX or VHD file is only judged by its size: its blocks
// lie where the wrapper's table puts them, so it gets no marks rather than
// wrong ones.

#include <cstdint>

#include "StoredFileReader.h"
#include "NodeRecord.h"

class DiskBlockHoldings {
public:
    // `reader` is read, not kept; its list must not change while this lives.
    explicit DiskBlockHoldings(const orvane::StoredFileReader& reader);

    // True when every sector of [firstLba, firstLba + count) can be read as stored data.
    bool holdsSectors(uint64_t firstLba, uint64_t count) const;
    // True when every extent of the node that is not a hole is held.
    bool holdsData(const orvane::NodeRecord& node) const;

private:
    bool holdsBlock(uint64_t block) const;

    const orvane::StoredFileReader& reader_;
    bool storedFile_ = false;
    uint64_t diskBytes_ = 0;
};
