#pragma once
// The scan's records in the order of their offsets.

#include <cstdint>
#include <vector>

#include "ScanRecord.h"

namespace orvane {

class ScanRecordList {
public:
    void Append(const ScanRecord& record) { records_.push_back(record); }
    // 0 and the record, or -1 when `index` is not below the count.
    int Get(uint64_t index, ScanRecord& out) const
    {
        if (index >= records_.size())
            return -1;
        out = records_[index];
        return 0;
    }
    int Set(uint64_t index, const ScanRecord& record)
    {
        if (index >= records_.size())
            return -1;
        records_[index] = record;
        return 0;
    }
    const ScanRecord& at(uint64_t index) const { return records_.at(index); }
    uint64_t Count() const { return records_.size(); }
    void Clear()
    {
        records_.clear();
        records_.shrink_to_fit();
    }

private:
    std::vector<ScanRecord> records_;
};

} // namespace orvane
