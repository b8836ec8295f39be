/*
 * Serves the rows of a blockstore cache file by row index. Open sets the row count from the file's
 * size. Get answers from the one chunk it holds, or first reads the chunk that contains the row.
 */
#include "BlockstoreCacheRows.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

orvane::ReadResult BlockstoreCacheRows::Open(const std::string& path)
{
    // When the handle reports no error code, EIO stands in, so the message still gives a reason.
    if (file_.Open(path, orvane::FileHandle::ReadOnly, orvane::FileHandle::OpenExisting) != 0)
        return orvane::ReadResult::Failed(orvane::ReadProblem::Unreadable,
                                          path + ": " + std::strerror(file_.LastError() ? file_.LastError() : EIO));
    // A partial record at the end of the file is not counted as a row.
    count_ = file_.GetSize() / orvane::BlockRecord::kSize;
    // Emptying the chunk makes the first Get after a reopen read from the new file.
    chunk_.clear();
    return orvane::ReadResult::Ok();
}

bool BlockstoreCacheRows::Get(uint64_t row, orvane::BlockRecord& out) const
{
    if (row >= count_)
        return false;
    const bool held = row >= chunkFirst_ && row - chunkFirst_ < chunk_.size();
    if (!held && !readChunkOf(row))
        return false;
    out = chunk_[size_t(row - chunkFirst_)];
    return true;
}

bool BlockstoreCacheRows::readChunkOf(uint64_t row) const
{
    // For example, row 1000 starts its chunk at 862, and the chunk holds at most 862 records or as
    // many as remain before count_.
    chunkFirst_ = row - row % kChunkRecords;
    chunk_.resize(size_t(std::min<uint64_t>(kChunkRecords, count_ - chunkFirst_)));
    const int64_t got = file_.ReadAt(chunkFirst_ * orvane::BlockRecord::kSize, chunk_.data(),
                                     chunk_.size() * orvane::BlockRecord::kSize);
    // A short read shrinks the chunk to the whole records that arrived, so a file that has shrunk
    // gives false for rows past its new end.
    chunk_.resize(got > 0 ? size_t(got) / orvane::BlockRecord::kSize : 0);
    return row - chunkFirst_ < chunk_.size();
}
