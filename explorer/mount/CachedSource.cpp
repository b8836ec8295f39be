/*
 * Reads a ByteSource whole blocks at a time through a shared BlockCache, keyed by this source's id
 * and the block index. read and pieces ask block for every block they overlap. On a cache miss,
 * load reads that block from the source and keeps its verdict with it. Each pieces call that
 * covers any bytes then hands its first and last block to readAheadAfter, which may queue the
 * blocks that follow on ReadAhead threads.
 */
#include "CachedSource.h"

#include <algorithm>
#include <cstring>

namespace orvane {

namespace {

uint64_t nextSourceId()
{
    // Ids start at 1 and each construction takes the next one, so two sources sharing one
    // BlockCache never share a key.
    static std::atomic<uint64_t> next{1};
    return next++;
}

} // namespace

// A block size of 0 becomes 1, so the divisions in pieces and readAheadAfter never divide by zero.
CachedSource::CachedSource(const ByteSource& source, uint32_t blockSize, BlockCache& cache)
    : source_(source), blockSize_(std::max<uint32_t>(blockSize, 1)), cache_(cache), id_(nextSourceId())
{
}

std::shared_ptr<const CachedBlock> CachedSource::load(uint64_t index) const
{
    const uint64_t start = index * blockSize_;
    // The last block is cut to the source's end: with size 10000 and block size 4096, index 2
    // starts at 8192 and reads 1808 bytes.
    const uint64_t length = std::min<uint64_t>(blockSize_, source_.size() - start);
    std::shared_ptr<CachedBlock> decoded = cache_.NewBlock(length);
    decoded->verdict = source_.read(start, length, decoded->bytes.get());
    if (!decoded->verdict.ok() && problemListener_)
        problemListener_(decoded->verdict);
    return decoded;
}

std::shared_ptr<const CachedBlock> CachedSource::block(uint64_t index) const
{
    return cache_.Get({id_, index}, [this, index] { return load(index); });
}

ReadResult CachedSource::pieces(uint64_t offset, uint64_t length, std::vector<Piece>& pieces) const
{
    const uint64_t total = size();
    const uint64_t inside = offset < total ? std::min(length, total - offset) : 0;
    ReadResult result = ReadResult::Ok(0);
    for (uint64_t done = 0; done < inside;) {
        const uint64_t at = offset + done;
        Piece piece;
        piece.block = block(at / blockSize_);
        piece.offset = at % blockSize_;
        // A piece runs to the end of its block or of the request: offset 4000, length 200 and
        // block size 4096 give 96 bytes of block 0, then 104 bytes of block 1.
        piece.length = std::min<uint64_t>(inside - done, piece.block->size - piece.offset);
        ReadResult part = piece.block->verdict;
        part.bytes = piece.length;
        result.Merge(part);
        done += piece.length;
        pieces.push_back(std::move(piece));
    }
    if (inside > 0)
        readAheadAfter(offset / blockSize_, (offset + inside - 1) / blockSize_);
    return result;
}

ReadResult CachedSource::read(uint64_t offset, uint64_t length, uint8_t* out) const
{
    std::vector<Piece> found;
    ReadResult result = pieces(offset, length, found);
    uint64_t done = 0;
    for (const Piece& piece : found) {
        std::memcpy(out + done, piece.block->bytes.get() + piece.offset, piece.length);
        done += piece.length;
    }
    if (done < length) {
        // Bytes past the source's end are counted in result.bytes as if read, but they are zeros
        // and noted as unreadable.
        std::fill(out + done, out + length, uint8_t(0));
        result.bytes += length - done;
        result.Note(ReadProblem::Unreadable, "offset " + std::to_string(offset + done) + " lies past the end ("
                                                 + std::to_string(size()) + " bytes)");
    }
    return result;
}

// A read that starts in the block the last one ended in, or the next, is
// sequential: when it reaches a new block the blocks after it are queued.
void CachedSource::readAheadAfter(uint64_t firstBlock, uint64_t lastBlock) const
{
    const uint64_t previous = lastBlockRead_.exchange(lastBlock);
    // A read that ends in the same block as the last one reaches no new block, so nothing is
    // queued.
    if (!readAhead_ || readAheadBlocks_ == 0 || lastBlock == previous)
        return;
    // UINT64_MAX means no read yet. With previous 3, a read of block 4 queues blocks 5 to 12 when
    // the read-ahead count is the default 8.
    if (previous == UINT64_MAX || (firstBlock != previous && firstBlock != previous + 1))
        return;
    const uint64_t blocks = (size() + blockSize_ - 1) / blockSize_;
    for (uint64_t next = lastBlock + 1; next < blocks && next <= lastBlock + readAheadBlocks_; ++next) {
        if (cache_.Holds({id_, next}))
            continue;
        const bool queued = readAhead_->Submit([this, next] {
            try {
                block(next);
            } catch (...) {
                // A block that cannot be decoded ahead is decoded when it is read.
            }
        });
        // A refused job means the pool is full or stopping, so later blocks are not tried.
        if (!queued)
            break;
    }
}

} // namespace orvane
