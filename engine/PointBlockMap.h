#pragma once
// Which file of a chain each block of a stored file comes from at a restore
// point, and which record of that file's list holds it. The layers are the
// file's block lists from the oldest that holds it whole up to the point's
// own; each block comes from the newest layer that lists it. Built in one
// pass over the lists (blocks plus records), six bytes a block up to the last
// block any layer lists: the blocks after it come from no layer.

#include <cstdint>
#include <string>
#include <vector>

#include "BlockRecordList.h"

namespace orvane {

class PointBlockMap {
public:
    static constexpr uint16_t kNoLayer = 0xFFFF;     // no layer holds the block: it cannot be had
    static constexpr uint16_t kSparse = 0xFFFE;      // the oldest layer's sparse block: zeros
    static constexpr size_t kMaxLayers = 0xFFF0;
    // 16 TiB in blocks of 64 KiB, 256 TiB in blocks of 1 MiB: 1.5 GiB of map.
    static constexpr uint64_t kMaxMappedBlocks = uint64_t(1) << 28;

    // `layers` oldest first, each a block list: every block in order, or
    // numbered (an increment's changed blocks, a full list without its sparse
    // blocks). `oldestWhole`: the oldest layer holds the whole file, so the
    // blocks its numbered list leaves out are sparse. False with `error` when
    // there are too many layers or blocks.
    bool Build(const std::vector<const BlockRecordList*>& layers, bool oldestWhole, uint64_t blocks,
               std::string& error);

    // The file's blocks, and those up to the last any layer lists.
    uint64_t Blocks() const { return blocks_; }
    uint64_t MappedBlocks() const { return layer_.size(); }
    uint16_t LayerOf(uint64_t block) const { return block < layer_.size() ? layer_[block] : kNoLayer; }
    uint32_t RecordOf(uint64_t block) const { return record_[block]; }

private:
    uint64_t blocks_ = 0;
    std::vector<uint16_t> layer_;
    std::vector<uint32_t> record_;
};

} // namespace orvane
