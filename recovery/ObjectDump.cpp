#include "ObjectDump.h"

#include <algorithm>
#include <vector>

#include "AsyncBlockWriter.h"
#include "DumpOutput.h"

namespace orvane {

ObjectDump::Result ObjectDump::Run(const std::string& output, uint64_t start, uint64_t end, Pieces pieces,
                                   const DumpReport& report)
{
    position_ = start;
    written_ = 0;
    const uint32_t blockSize = reader_.blockSize() ? reader_.blockSize() : storage_.GetBlockSize();
    DumpOutput out;
    if (blockSize == 0 || !out.Open(output, storage_.GetContainerPath())) {
        error_ = blockSize == 0 ? std::string("the block size is 0") : out.errorText();
        return CannotWrite;
    }
    AsyncBlockWriter writer(out, blockSize);
    while (position_ < end && !writer.Failed()) {
        if (report.stopRequested && report.stopRequested())
            break;
        // Whole blocks for the window; exact pieces up to a block end for the command line.
        const uint32_t piece = pieces == WholeBlocks
            ? blockSize
            : uint32_t(std::min<uint64_t>(end - position_, blockSize - position_ % blockSize));
        uint8_t* buffer = writer.Acquire();
        reader_.read(position_, buffer, piece);
        writer.Submit(buffer, written_, piece);
        written_ += piece;
        position_ += piece;
        if (report.progress && end > 0)
            report.progress(int(double(std::min(position_, end)) * 100.0 / double(end)));
    }
    const bool written = writer.Finish();
    if (!written || !out.Close()) {
        error_ = written ? out.errorText() : writer.errorText();
        return CannotWrite;
    }
    return position_ < end ? Stopped : Written;
}

} // namespace orvane
