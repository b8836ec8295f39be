#include "BlockstoreDump.h"

#include <vector>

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

void say(const DumpReport& report, const std::string& text)
{
    if (report.line)
        report.line(text);
}

} // namespace

BlockstoreDump::Result BlockstoreDump::Run(const std::string& output, int mode, const DumpReport& report)
{
    say(report, "Loading BlockStore ...");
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
    storage_.SetEngineStatus("Dumping Blockstore Data ...");
    std::vector<uint8_t> block;
    for (uint64_t i = 0; i < list.Count(); ++i) {
        if (report.stopRequested && report.stopRequested())
            return Stopped;
        const BlockRecord& record = list.at(i);
        const BlockLengths lengths = lengthsOf(list, i, mode);
        // A block shorter than the slot leaves the rest zero; a longer one is cut to the slot.
        storage_.ReadBlockAs(record.offset(), lengths.compressed, record.sourceSize(), lengths.read, block, nullptr,
                             record.compression());
        block.resize(blockSize, 0);
        if (!out.WriteAt(i * uint64_t(blockSize), block.data(), blockSize)) {
            error_ = out.errorText();
            return CannotWrite;
        }
        const int percent = int(double(i) * 100.0 / double(list.Count()));
        storage_.SetProgress(percent);
        if (report.progress)
            report.progress(percent);
    }
    if (!out.Close()) {
        error_ = out.errorText();
        return CannotWrite;
    }
    say(report, "BlockStore Dump completed.");
    return Written;
}

} // namespace orvane
