#pragma once
// Copies a byte range of a stored file into a plain file through a reader,
// block by block on the block pipeline. The window writes whole blocks (the
// last piece may pass the range's end); the command line writes exactly the
// range.

#include <cstdint>
#include <string>

#include "BackupStorage.h"
#include "BlockPipeline.h"
#include "BlockSource.h"
#include "StoredFileReader.h"
#include "TaskContext.h"

namespace orvane {

class ObjectDump {
public:
    enum Result { Written = 0, CannotWrite = -1, Stopped = 2 };
    enum Pieces { WholeBlocks, ExactRange };

    ObjectDump(StoredFileReader& reader, BackupStorage& storage)
        : reader_(&reader), storage_(&storage)
    {
    }
    // A source of blocks of its own (a stored file at a restore point);
    // `containerPath` is the container the output must not be.
    ObjectDump(const BlockSource& blocks, std::string containerPath)
        : blocks_(&blocks), containerPath_(std::move(containerPath))
    {
    }

    // Writes [start, end) of the stored file to `output` from its beginning.
    Result Run(const std::string& output, uint64_t start, uint64_t end, Pieces pieces, TaskContext& task);
    uint64_t position() const { return position_; }        // where the dump stopped
    uint64_t bytesWritten() const { return written_; }
    const std::string& errorText() const { return error_; }
    // What the reads met: absent and damaged blocks, the first few named.
    const BlockPipeline::Result& outcome() const { return outcome_; }

private:
    struct Piece {
        uint64_t offset;
        uint32_t length;
    };
    Piece pieceAt(uint64_t index) const;
    uint64_t pieceCount() const;
    ReadResult readPiece(uint64_t index, uint8_t* buffer) const;

    StoredFileReader* reader_ = nullptr;
    const BlockSource* blocks_ = nullptr;     // whole blocks are fetched here when set
    const ByteSource* bytes_ = nullptr;       // any other piece is read here
    BackupStorage* storage_ = nullptr;        // with a reader: its block size when the reader has none
    std::string containerPath_;
    uint64_t start_ = 0;
    uint64_t end_ = 0;
    Pieces pieces_ = WholeBlocks;
    uint32_t blockSize_ = 0;
    uint64_t position_ = 0;
    uint64_t written_ = 0;
    std::string error_;
    BlockPipeline::Result outcome_;
};

} // namespace orvane
