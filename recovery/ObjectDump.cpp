#include "ObjectDump.h"

#include <algorithm>

#include "DumpOutput.h"

namespace orvane {

// Whole blocks: one block size from the start on. Exact range: up to the first
// block end, whole blocks, then what is left up to the end.
uint64_t ObjectDump::pieceCount() const
{
    if (end_ <= start_)
        return 0;
    if (pieces_ == WholeBlocks)
        return (end_ - start_ - 1) / blockSize_ + 1;
    return (end_ - 1) / blockSize_ - start_ / blockSize_ + 1;
}

ObjectDump::Piece ObjectDump::pieceAt(uint64_t index) const
{
    if (pieces_ == WholeBlocks)
        return {start_ + index * blockSize_, blockSize_};
    const uint64_t block = start_ / blockSize_ + index;
    const uint64_t from = index == 0 ? start_ : block * blockSize_;
    const uint64_t to = std::min(end_, (block + 1) * blockSize_);
    return {from, uint32_t(to - from)};
}

// A whole block of the stored file is unpacked straight into the buffer; any
// other piece is read through the reader's byte source.
ReadResult ObjectDump::readPiece(uint64_t index, uint8_t* buffer) const
{
    const Piece piece = pieceAt(index);
    const bool wholeBlock = blocks_ && blocks_->blockSize() == blockSize_ && piece.offset % blockSize_ == 0
        && piece.length == blockSize_;
    ReadResult result = wholeBlock ? blocks_->ReadBlock(piece.offset / blockSize_, buffer, false)
                                   : bytes_->read(piece.offset, piece.length, buffer);
    result.bytes = piece.length;
    return result;
}

ObjectDump::Result ObjectDump::Run(const std::string& output, uint64_t start, uint64_t end, Pieces pieces,
                                   TaskContext& task)
{
    start_ = start;
    end_ = end;
    pieces_ = pieces;
    position_ = start;
    written_ = 0;
    outcome_ = {};
    // A reader is asked only now: it may have been given its file after the dump was made.
    if (reader_) {
        const bool stored = reader_->mode() == StoredFileReader::StoredFile;
        blocks_ = stored ? &reader_->storedSource() : nullptr;
        bytes_ = &reader_->source();
        blockSize_ = reader_->blockSize() ? reader_->blockSize() : storage_->GetBlockSize();
        containerPath_ = storage_->GetContainerPath();
    } else {
        bytes_ = blocks_;
        blockSize_ = blocks_->blockSize();
    }
    DumpOutput out;
    if (blockSize_ == 0 || !out.Open(output, containerPath_)) {
        error_ = blockSize_ == 0 ? std::string("the block size is 0") : out.errorText();
        return CannotWrite;
    }
    BlockPipeline pipeline(blockSize_);
    // Every piece's length is known beforehand: piece i begins where its bytes of the range do.
    outcome_ = pipeline.Run(
        pieceCount(), [this](uint64_t index, uint8_t* buffer) { return readPiece(index, buffer); }, out, task,
        [this](uint64_t index) { return pieceAt(index).offset - start_; });
    written_ = outcome_.bytes;
    position_ = start + written_;
    if (outcome_.outcome == BlockPipeline::Result::CannotWrite || !out.Close()) {
        error_ = outcome_.error.empty() ? out.errorText() : outcome_.error;
        return CannotWrite;
    }
    return outcome_.outcome == BlockPipeline::Result::Stopped ? Stopped : Written;
}

} // namespace orvane
