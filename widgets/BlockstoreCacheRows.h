#pragma once
// The rows of a blockstore cache file, read when shown: one chunk of records
// is kept, so the rows in view and their neighbours cost one read, and a
// cache of a million records costs no memory of its own. The file is only
// read; one that shrinks meanwhile gives empty rows, never a fault.

#include <string>
#include <vector>

#include "BlockRecordRows.h"
#include "FileHandle.h"
#include "ReadResult.h"

class BlockstoreCacheRows : public BlockRecordRows {
public:
    // Unreadable (its path and why) when the file cannot be opened.
    orvane::ReadResult Open(const std::string& path);

    uint64_t Count() const override { return count_; }
    bool Get(uint64_t row, orvane::BlockRecord& out) const override;

private:
    static constexpr uint64_t kChunkRecords = 862;   // about 64 KiB

    bool readChunkOf(uint64_t row) const;

    orvane::FileHandle file_;
    uint64_t count_ = 0;
    mutable uint64_t chunkFirst_ = 0;
    mutable std::vector<orvane::BlockRecord> chunk_;
};
