#include "BlockstoreDump.h"

#include <algorithm>
#include <cstring>

#include "BlockVerdict.h"
#include "DumpOutput.h"

namespace orvane {

namespace {

struct BlockLengths {
    uint32_t compressed;
    uint32_t read;
};

// Mode 1 measures a block by the distance to the next record's data; the last
// block, which has none, is read with its own sizes.
BlockLengths lengthsOf(const BlockRecordList& list, uint64_t i, int mode)
{
    const BlockRecord& record = list.at(i);
    if (mode == BlockstoreDump::RebuiltSequence && i + 1 < list.Count()) {
        const uint32_t distance = uint32_t(list.at(i + 1).offset() - record.offset());
        return {distance, distance};
    }
    return {record.compressedSize(), record.allocatedSize()};
}

// Block i of the list into one block-size slot. A block shorter than the slot
// leaves the rest zero; a longer one is cut to the slot. A freed entry holds
// no block: its slot is zeros. With a check on, a block that fails is zeros.
ReadResult readSlot(BackupStorage& storage, const BlockRecordList& list, uint64_t i, int mode, uint32_t blockSize,
                    BlockCheck check, uint8_t* slot)
{
    const BlockRecord& record = list.at(i);
    const BlockLengths lengths = lengthsOf(list, i, mode);
    const uint32_t unpacked = record.isFreed() ? 0 : std::min(record.sourceSize(), blockSize);
    BlockReadDetail detail;
    const ReadResult read = unpacked == 0 ? ReadResult::Ok()
                                          : storage.ReadBlockInto(record.offset(), lengths.compressed, lengths.read,
                                                                  slot, unpacked, &detail, record.compression());
    std::memset(slot + unpacked, 0, blockSize - unpacked);
    const std::string where = "blockstore record " + std::to_string(i) + " (offset " + std::to_string(record.offset()) + ")";
    const uint64_t containerSize = storage.GetContainerSize();
    if (!read.ok() || record.offset() > containerSize || lengths.compressed > containerSize - record.offset())
        return ReadResult::Failed(ReadProblem::Unreadable, where + ": its stored bytes run past the end of the container",
                                  blockSize);
    if (lengths.read == 0 || unpacked == 0)
        return ReadResult::Ok(blockSize);
    const BlockVerdict verdict = BlockVerdict::Of(detail, slot, unpacked, record.compression(), record.hash(), check);
    if (verdict.ok())
        return ReadResult::Ok(blockSize);
    if (check != BlockCheck::Off)
        std::memset(slot, 0, unpacked);
    if (verdict.kind == ReadProblem::Corrupt)
        storage.KnownDamagedBlocks().Note(record.offset(), verdict.reason);
    return ReadResult::Failed(verdict.kind, where + ": " + verdict.reason, blockSize);
}

} // namespace

BlockstoreDump::Result BlockstoreDump::Run(const std::string& output, int mode, TaskContext& task)
{
    outcome_ = {};
    task.Line("Loading BlockStore ...");
    BlockRecordList list;
    storage_.LoadBlockstoreCache(uint32_t(mode), &list);
    if (list.Count() == 0)
        return NothingToDump;

    const uint32_t blockSize = storage_.GetBlockSize();
    DumpOutput out;
    if (blockSize == 0 || !out.Open(output, storage_.GetContainerPath())) {
        error_ = blockSize == 0 ? std::string("the block size is 0") : out.errorText();
        return CannotWrite;
    }
    task.Status("Dumping Blockstore Data ...");
    BlockPipeline pipeline(blockSize);
    // Every record fills one block slot of the dump.
    outcome_ = pipeline.Run(
        list.Count(), [&](uint64_t i, uint8_t* slot) { return readSlot(storage_, list, i, mode, blockSize, check_, slot); }, out,
        task, [blockSize](uint64_t i) { return i * uint64_t(blockSize); });
    // The status line and progress end with the dump: a finished dump reads
    // 100 % and "Completed.", a stopped one keeps where it stopped.
    if (outcome_.outcome == BlockPipeline::Result::Stopped) {
        out.Close();
        task.Status("Stopped: " + std::to_string(outcome_.written) + " of " + std::to_string(list.Count())
                    + " blocks written.");
        task.Line("BlockStore Dump stopped after " + std::to_string(outcome_.written) + " of "
                  + std::to_string(list.Count()) + " blocks.");
        return Stopped;
    }
    if (outcome_.outcome == BlockPipeline::Result::CannotWrite || !out.Close()) {
        error_ = outcome_.error.empty() ? out.errorText() : outcome_.error;
        task.Status("Dump Failed.");
        return CannotWrite;
    }
    task.Progress(100);
    if (outcome_.failed > 0) {
        task.Status("Completed with warnings: " + std::to_string(outcome_.failed) + " blocks are zeros.");
        task.Line("BlockStore Dump completed, but " + std::to_string(outcome_.failed)
                  + " blocks could not be read and are zeros in the dump.");
        return Damaged;
    }
    task.Status("Completed.");
    task.Line("BlockStore Dump completed.");
    return Written;
}

} // namespace orvane
