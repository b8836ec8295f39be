#include "PointBlockMap.h"

#include <algorithm>

namespace orvane {

bool PointBlockMap::Build(const std::vector<const BlockRecordList*>& layers, bool oldestWhole, uint64_t blocks,
                          std::string& error)
{
    layer_.clear();
    record_.clear();
    blocks_ = 0;
    if (layers.size() > kMaxLayers) {
        error = "the chain has " + std::to_string(layers.size()) + " files, more than the " + std::to_string(kMaxLayers)
            + " read";
        return false;
    }
    // Blocks past the last one any layer lists need no place in the map.
    uint64_t listed = 0;
    for (const BlockRecordList* list : layers) {
        const bool numbered = list->Count() > 0 && list->at(0).isNumbered();
        for (uint64_t r = 0; numbered && r < list->Count(); ++r)
            listed = std::max(listed, list->at(r).blockNumber() + 1);
        listed = std::max(listed, numbered ? 0 : list->Count());
    }
    const uint64_t mapped = std::min(blocks, listed);
    // A record index is kept in 32 bits; so many blocks are no real disk.
    const bool listTooLong = std::any_of(layers.begin(), layers.end(),
                                         [](const BlockRecordList* list) { return list->Count() > UINT32_MAX; });
    if (mapped > kMaxMappedBlocks || listTooLong) {
        error = "the file spans " + std::to_string(mapped) + " listed blocks, more than can be mapped";
        return false;
    }
    blocks_ = blocks;
    layer_.assign(mapped, kNoLayer);
    record_.assign(mapped, 0);
    for (size_t l = 0; l < layers.size(); ++l) {
        const BlockRecordList& list = *layers[l];
        const bool numbered = list.Count() > 0 && list.at(0).isNumbered();
        // A full list without its sparse blocks covers every block up to its last.
        if (l == 0 && oldestWhole && numbered && list.at(0).isSparseNumbered()) {
            const uint64_t covered = std::min(mapped, list.at(list.Count() - 1).blockNumber() + 1);
            std::fill(layer_.begin(), layer_.begin() + long(covered), kSparse);
        }
        const uint64_t count = std::min<uint64_t>(list.Count(), numbered ? list.Count() : mapped);
        for (uint64_t r = 0; r < count; ++r) {
            const uint64_t block = numbered ? list.at(r).blockNumber() : r;
            if (block >= mapped)
                continue;
            layer_[block] = uint16_t(l);
            record_[block] = uint32_t(r);
        }
    }
    return true;
}

} // namespace orvane
