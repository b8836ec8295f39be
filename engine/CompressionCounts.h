#pragma once
// How many blockstore blocks each compression kind holds, freed entries left
// out: "LZ4 7, plain 1" for the info command and the blockstore table.

#include <cstdint>
#include <map>
#include <string>

#include "BlockRecordList.h"

namespace orvane {

class CompressionCounts {
public:
    static CompressionCounts Of(const BlockRecordList& records);
    // Counts one more record (a freed entry counts for nothing).
    void Add(const BlockRecord& record)
    {
        if (!record.isFreed())
            ++counts_[record.compression()];
    }

    // Kind to block count, in kind order.
    const std::map<uint16_t, uint64_t>& ByKind() const { return counts_; }
    // "LZ4 7, plain 1", "none" for a blockstore without blocks.
    std::string Text() const;
    // "LZ4", "plain", "RLE", "zlib", or "kind 9" for one this reader does not know.
    static std::string KindName(uint16_t kind);

private:
    std::map<uint16_t, uint64_t> counts_;
};

} // namespace orvane
