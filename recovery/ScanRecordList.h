#pragma once
// The scan's records in the order of their offsets.

#include <cstdint>
#include <string>
#include <vector>

#include "ReadOutcome.h"
#include "ScanRecord.h"

namespace orvane {

class ScanRecordList {
public:
    void Append(const ScanRecord& record) { records_.push_back(record); }
    // The record, or Absent when `index` is not below the count.
    ReadOutcome<ScanRecord> Get(uint64_t index) const
    {
        if (index >= records_.size())
            return ReadOutcome<ScanRecord>::Failed(ReadProblem::Absent, "no scan record " + std::to_string(index) + " of "
                                                                             + std::to_string(records_.size()));
        return records_[index];
    }
    // False when `index` is not below the count.
    bool Set(uint64_t index, const ScanRecord& record)
    {
        if (index >= records_.size())
            return false;
        records_[index] = record;
        return true;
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
