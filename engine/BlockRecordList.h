#pragma once
// A growable array of block records in blockstore (or file block) order.

#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "BlockRecord.h"
#include "LargeBlockAllocator.h"
#include "ReadOutcome.h"

namespace orvane {

class BlockRecordList {
public:
    void Append(const BlockRecord& record) { records_.push_back(record); }
    // The record, or Absent when `index` is not below the count.
    ReadOutcome<BlockRecord> Get(uint64_t index) const
    {
        if (index >= records_.size())
            return ReadOutcome<BlockRecord>::Failed(ReadProblem::Absent, "no record " + std::to_string(index) + " of "
                                                                              + std::to_string(records_.size()));
        return records_[index];
    }
    const BlockRecord& at(uint64_t index) const { return records_.at(index); }
    uint64_t Count() const { return records_.size(); }
    void Clear() { records_.clear(); }
    void Reserve(uint64_t n) { records_.reserve(n); }

    // Appends `n` zeroed records and returns their bytes, for readers that fill
    // them straight from a cache file; Truncate gives back what was not filled.
    uint8_t* Grow(uint64_t n)
    {
        const size_t first = records_.size();
        records_.resize(first + n);
        return reinterpret_cast<uint8_t*>(records_.data() + first);
    }
    void Truncate(uint64_t count)
    {
        if (count < records_.size())
            records_.resize(count);
    }

private:
    static_assert(sizeof(BlockRecord) == BlockRecord::kSize && std::is_trivially_copyable<BlockRecord>::value,
                  "records are stored as their on-disk bytes");
    std::vector<BlockRecord, LargeBlockAllocator<BlockRecord>> records_;
};

} // namespace orvane
