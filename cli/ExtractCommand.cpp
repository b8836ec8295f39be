// extract: a byte range of a stored file, read through its block list and
// written exactly, optionally checking every block read against its MD5.

#include <algorithm>
#include <iostream>
#include <map>

#include "BackupTree.h"
#include "Commands.h"
#include "Formatting.h"
#include "ObjectDump.h"
#include "Progress.h"
#include "StoredFileReader.h"

namespace orvane::cli {

namespace {

// [first, end) as "bytes 0-1048575".
std::string byteRange(uint64_t first, uint64_t end)
{
    if (end <= first)
        return "no bytes";
    return "bytes " + std::to_string(first) + "-" + std::to_string(end - 1);
}

// Blocks of [start, end) that the block list does not hold: they read as
// zeros. An incremental disk's list holds only the blocks it changed. A full
// file's list that leaves out its sparse blocks covers them: they are zeros.
struct Coverage {
    uint64_t blocks = 0;
    uint64_t unlisted = 0;
    bool numbered = false;         // an increment's list
};

Coverage coverage(const StoredFileReader& reader, uint64_t start, uint64_t end)
{
    Coverage c;
    const uint64_t blockSize = reader.blockSize();
    if (end <= start || blockSize == 0)
        return c;
    const uint64_t first = start / blockSize, last = (end - 1) / blockSize;
    c.blocks = last - first + 1;
    const BlockRecordList& list = reader.blockList();
    uint64_t listed = 0;
    if (list.Count() > 0 && list.at(0).isSparseNumbered()) {
        // Every block up to the list's last is there, listed or sparse.
        const uint64_t covered = reader.blockCount();
        listed = first < covered ? std::min(last + 1, covered) - first : 0;
    } else {
        for (uint64_t i = 0; i < list.Count(); ++i) {
            const BlockRecord& r = list.at(i);
            c.numbered = c.numbered || r.isIncrementEntry();
            const uint64_t block = r.isNumbered() ? r.blockNumber() : i;
            listed += block >= first && block <= last ? 1 : 0;
        }
    }
    c.unlisted = c.blocks - std::min(listed, c.blocks);
    return c;
}

} // namespace

int RunExtract(const GlobalOptions& options, const ExtractOptions& extract)
{
    const std::string& backup = extract.backup;
    const std::string& output = extract.output;
    if (RefuseContainerAsOutput(backup, output))
        return kExitFailure;
    CliSession session(options);
    veeam_dir_item_record item;
    if (!session.OpenStoredFile(backup, extract.path, item))
        return kExitFailure;
    BackupStorage& storage = session.Storage();
    const std::string shown = BackupTree::ShownPath(extract.path);
    const uint64_t size = item.size();
    const uint64_t start = extract.start;
    if (start > size) {
        PrintError(backup + ": " + shown + ": --start " + std::to_string(start) + " lies beyond its end ("
                   + std::to_string(size) + " bytes)");
        return kExitFailure;
    }
    if (extract.end && start > *extract.end) {
        PrintError("--start " + std::to_string(start) + " lies after --end " + std::to_string(*extract.end));
        return kExitFailure;
    }
    const uint64_t end = std::min(extract.end.value_or(size), size);

    StoredFileReader reader;
    if (reader.attach(&storage) != 0) {
        PrintError(backup + ": " + shown + ": cannot be read: " + reader.lastErrorText());
        return kExitFailure;
    }
    // A fresh compile, never an older cache: the container may have changed under the same path.
    const PageRef table = item.tableRef();
    ProgressLine progress("extract (block list)");
    TaskContext compileTask = progress.Task(options.trace);
    reader.setFileSize(size);
    const int loaded = reader.loadItem(table.page, table.bank, false, compileTask);
    if (loaded != RESULT_RECORDS_AVAILABLE) {
        progress.Clear();
        PrintError(backup + ": " + shown + " (block table " + PageRefText(table) + "): " + AllocationFailureText(loaded));
        return kExitFailure;
    }

    // Blocks that cannot be read are always listed; --verify adds the digest checks.
    // A full file's list covers every block of it: a size far beyond the list
    // is damage, and writing it would fill the disk with zeros that stand for
    // nothing. An increment's disk runs on past its last changed block.
    const uint64_t listCovers = reader.blockCount() * uint64_t(reader.blockSize());
    if (end > listCovers && !reader.blockList().at(0).isIncrementEntry()) {
        PrintError(backup + ": " + shown + ": its directory item claims " + std::to_string(size)
                   + " bytes, but its block list covers " + std::to_string(listCovers) + "; use --end "
                   + std::to_string(listCovers) + " to extract what it holds");
        return kExitFailure;
    }

    std::map<uint64_t, std::string> failedBlocks;   // a block fetched twice is listed once
    reader.setBlockCheck(extract.verify);
    reader.setProblemListener(
        [&](const StoredFileReader::BlockProblem& problem) { failedBlocks.emplace(problem.block, problem.reason); });
    progress.SetLabel("extract");
    TaskContext task = progress.Task(options.trace);
    ObjectDump dump(reader, storage);
    const ObjectDump::Result written = dump.Run(output, start, end, ObjectDump::ExactRange, task);
    progress.Clear();
    if (written != ObjectDump::Written) {
        PrintError("cannot write " + dump.errorText());
        return kExitFailure;
    }

    std::cout << "Wrote " << dump.bytesWritten() << " bytes of " << shown << " (" << byteRange(start, end)
              << " of " << size << ") to " << output << "\n";
    const Coverage covered = coverage(reader, start, end);
    if (covered.unlisted > 0)
        PrintError(std::string(covered.numbered ? "warning: " : "") + backup + ": " + shown + ": "
                   + std::to_string(covered.unlisted) + " of the " + std::to_string(covered.blocks)
                   + " blocks of the range are not in its block list"
                   + (covered.numbered ? " (an incremental backup holds only the blocks that changed)" : "")
                   + "; they are written as zeros");
    const uint32_t blockSize = reader.blockSize();
    for (const auto& [block, reason] : failedBlocks) {
        const uint64_t first = block * blockSize;
        PrintError(backup + ": " + shown + ": block " + std::to_string(block) + " (" + byteRange(first, first + blockSize)
                   + "): " + reason + "; written as zeros");
    }
    if (extract.verify && failedBlocks.empty())
        std::cout << "Every listed block of the range passed the MD5 and CRC-32C checks\n";
    // A full file's list that misses blocks is damage; an increment leaves them out by design.
    if (!failedBlocks.empty() || (covered.unlisted > 0 && !covered.numbered))
        return kExitDamaged;
    return covered.unlisted > 0 ? kExitIncomplete : kExitOk;
}

} // namespace orvane::cli
