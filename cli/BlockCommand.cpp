/*
 * Writes one blockstore record's block data, read back from the container and decoded, to an
 * output file. The container itself is never allowed as the output, and OpenForData refuses an
 * encrypted backup. The exit status is kExitFailure when nothing is written, kExitDamaged when the
 * file is written but holds zeros for bytes that could not be read or passed no check, and kExitOk
 * otherwise.
 */
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>

#include "Commands.h"
#include "BlockVerdict.h"
#include "DumpOutput.h"

namespace orvane::cli {

int RunBlock(const GlobalOptions& options, const std::string& backup, uint64_t index, const std::string& output)
{
    if (RefuseContainerAsOutput(backup, output))
        return kExitFailure;
    CliSession session(options);
    if (!session.OpenForData(backup))
        return kExitFailure;
    BlockRecordList records;
    // When Get finds no record at the index, the error prints the cache's record count so the
    // valid range is visible.
    session.Storage().LoadBlockstoreCache(0, &records);
    const ReadOutcome<BlockRecord> listed = records.Get(index);
    if (!listed) {
        PrintError(backup + ": no blockstore record " + std::to_string(index) + " (the blockstore holds "
                   + std::to_string(records.Count()) + ")");
        return kExitFailure;
    }
    const BlockRecord& record = listed.value();
    if (record.isFreed()) {
        PrintError(backup + ": blockstore record " + std::to_string(index) + " is a freed entry: it holds no block");
        return kExitFailure;
    }
    std::vector<uint8_t> data;
    BlockReadDetail detail;
    const ReadResult read = session.Storage().ReadRecordBlock(record, data, &detail);
    const uint64_t containerSize = session.Storage().GetContainerSize();
    // The subtraction runs only after offset ≤ containerSize has held, so it cannot wrap. With a
    // 1000-byte container, offset 900 and compressed size 200, 200 > 100 marks the block past the
    // end.
    const bool pastEnd = !read.ok() || record.offset() > containerSize
        || record.compressedSize() > containerSize - record.offset();
    BlockVerdict verdict;
    // A block is checked against its compression and hash only when it was read whole, has an
    // allocated size and gave bytes.
    if (!pastEnd && record.allocatedSize() > 0 && !data.empty())
        verdict = BlockVerdict::Of(detail, data.data(), data.size(), record.compression(), record.hash(), options.check);
    // With a check on, a block that fails is never passed off as data.
    if (!verdict.ok() && options.check != BlockCheck::Off)
        std::fill(data.begin(), data.end(), uint8_t(0));
    std::string error;
    if (!DumpOutput::WriteFile(output, backup, data.data(), data.size(), error)) {
        PrintError("cannot write " + error);
        return kExitFailure;
    }
    const std::string what = "block " + std::to_string(index) + " at offset " + std::to_string(record.offset());
    // Written, but zeros stand for what could not be read: status 2.
    if (pastEnd) {
        PrintError(what + ": its stored bytes run past the end of the container; " + output + " holds zeros where they are missing");
        return kExitDamaged;
    }
    if (!verdict.ok()) {
        PrintError(what + ": " + verdict.reason + "; " + output
                   + (options.check != BlockCheck::Off ? " holds zeros" : " holds what could be decoded, zeros for the rest"));
        return kExitDamaged;
    }
    // detail.plain marks a block stored uncompressed. Its message names the block but not its
    // offset.
    if (detail.plain) {
        std::cout << "Wrote " << data.size() << " bytes of " << "block " << index << " (stored uncompressed) to " << output
                  << "\n";
        return kExitOk;
    }
    std::cout << "Wrote " << data.size() << " bytes of " << what << " to " << output << "\n";
    return kExitOk;
}

} // namespace orvane::cli
