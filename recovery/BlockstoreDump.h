#pragma once
// Writes every block of a blockstore list, decompressed, into one raw file: block
// i fills bytes [i x block size, (i + 1) x block size). Mode 0 takes each block's
// sizes from its record; mode 1 (the rebuilt sequence) takes them from the
// distance to the next record's offset.

#include <cstdint>
#include <string>

#include "BackupStorage.h"
#include "BlockCheck.h"
#include "BlockPipeline.h"
#include "TaskContext.h"

namespace orvane {

class BlockstoreDump {
public:
    enum Mode { DefaultSequence = 0, RebuiltSequence = 1 };
    // Damaged: written, but blocks that could not be read are zeros (outcome() names them).
    enum Result { Written = 0, NothingToDump = 1, CannotWrite = -1, Stopped = 2, Damaged = 3 };

    // Each block is checked as `check` asks (see BlockCheck).
    explicit BlockstoreDump(BackupStorage& storage, BlockCheck check = BlockCheck::Default)
        : storage_(storage), check_(check)
    {
    }

    // The output file is replaced, never the container; its size is count x block size.
    Result Run(const std::string& output, int mode, TaskContext& task);
    const std::string& errorText() const { return error_; }
    // What the blocks' reads met: blocks past the container's end, data that
    // does not decode or fails its check.
    const BlockPipeline::Result& outcome() const { return outcome_; }

private:
    BackupStorage& storage_;
    BlockCheck check_;
    std::string error_;
    BlockPipeline::Result outcome_;
};

} // namespace orvane
