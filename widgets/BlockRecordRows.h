#pragma once
// Where the blockstore table's rows come from: a record list held in memory,
// or a blockstore cache file read a chunk at a time (BlockstoreCacheRows), so
// that a million records are on screen without first being copied.

#include <cstdint>
#include <memory>

#include "BlockRecordList.h"

class BlockRecordRows {
public:
    virtual ~BlockRecordRows() = default;
    virtual uint64_t Count() const = 0;
    // False when the row cannot be read (past the end, or the file shrank).
    virtual bool Get(uint64_t row, orvane::BlockRecord& out) const = 0;
};

// The rows of a list in memory, which they keep alive.
class ListedBlockRecords : public BlockRecordRows {
public:
    explicit ListedBlockRecords(std::shared_ptr<const orvane::BlockRecordList> list) : list_(std::move(list)) {}
    uint64_t Count() const override { return list_ ? list_->Count() : 0; }
    bool Get(uint64_t row, orvane::BlockRecord& out) const override
    {
        if (!list_)
            return false;
        const orvane::ReadOutcome<orvane::BlockRecord> record = list_->Get(row);
        if (record)
            out = record.value();
        return record.ok();
    }

private:
    std::shared_ptr<const orvane::BlockRecordList> list_;
};
