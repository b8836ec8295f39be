#pragma once
// A growable array of block records in blockstore (or file block) order.

#include <cstdint>
#include <vector>

#include "BlockRecord.h"

namespace orvane {

class BlockRecordList {
public:
    void Append(const BlockRecord& record) { records_.push_back(record); }
    // 0 and the record, or -1 when index is not below the count.
    int Get(uint64_t index, BlockRecord& out) const
    {
        if (index >= records_.size())
            return -1;
        out = records_[index];
        return 0;
    }
    const BlockRecord& at(uint64_t index) const { return records_.at(index); }
    uint64_t Count() const { return records_.size(); }
    void Clear() { records_.clear(); }
    void Reserve(uint64_t n) { records_.reserve(n); }

private:
    std::vector<BlockRecord> records_;
};

} // namespace orvane
