#pragma once
// A byte source read a whole block at a time through a shared BlockCache: the
// block size is the source's own (a stored file's block), so a whole block is
// decoded once and then served to every reader from memory. A reader that goes
// on where its last read ended has the next blocks decoded ahead of it on the
// ReadAhead threads. A block that reads with a problem is kept with its
// verdict, and every read that touches it says so.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "BlockCache.h"
#include "ByteSource.h"
#include "ReadAhead.h"

namespace orvane {

class CachedSource : public ByteSource {
public:
    // Told once per decode of a block that reads with a problem.
    using ProblemListener = std::function<void(const ReadResult&)>;

    // `source` and `cache` (and a read-ahead set later) outlive this source.
    CachedSource(const ByteSource& source, uint32_t blockSize, BlockCache& cache);

    void setProblemListener(ProblemListener listener) { problemListener_ = std::move(listener); }
    // The threads that decode ahead (null: none); set before reads start.
    void setReadAhead(ReadAhead* readAhead) { readAhead_ = readAhead; }
    // Blocks decoded ahead of a sequential reader (0: none).
    void setReadAheadBlocks(uint32_t blocks) { readAheadBlocks_ = blocks; }

    // The decoded blocks that hold [offset, offset + length), cut to the
    // source's end, without copying them: what a reader hands on as it is.
    struct Piece {
        std::shared_ptr<const CachedBlock> block;
        uint64_t offset = 0;            // in the block's data
        uint64_t length = 0;
    };
    // Ok, or the first problem of the blocks; `pieces` is filled either way.
    ReadResult pieces(uint64_t offset, uint64_t length, std::vector<Piece>& pieces) const;

    uint64_t size() const override { return source_.size(); }
    // As the source reads; bytes past its end read as zeros, reported unreadable.
    ReadResult read(uint64_t offset, uint64_t length, uint8_t* out) const override;

private:
    std::shared_ptr<const CachedBlock> block(uint64_t index) const;
    std::shared_ptr<const CachedBlock> load(uint64_t index) const;
    void readAheadAfter(uint64_t firstBlock, uint64_t lastBlock) const;

    const ByteSource& source_;
    const uint32_t blockSize_;
    BlockCache& cache_;
    ReadAhead* readAhead_ = nullptr;
    const uint64_t id_;
    uint32_t readAheadBlocks_ = 8;
    ProblemListener problemListener_;
    mutable std::atomic<uint64_t> lastBlockRead_{UINT64_MAX};
};

} // namespace orvane
