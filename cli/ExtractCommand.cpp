// extract: a byte range of a stored file, read through its block list and
// written exactly, every block checked as --verify or --no-verify asks.

#include <algorithm>
#include <iostream>
#include <map>
#include <string>

#include "BackupTree.h"
#include "Commands.h"
#include "Formatting.h"
#include "ObjectDump.h"
#include "PointFileSave.h"
#include "PointSession.h"
#include "Progress.h"
#include "StoredFileReader.h"
#include "StoredFileSave.h"

namespace orvane::cli {

namespace {

// The stored file as it stood at a restore point of a backup set.
int extractAtPoint(const GlobalOptions& options, const ExtractOptions& extract)
{
    // Opens the backup set at --point with its stored file. RefuseAsOutput stops the output from
    // being any file the session reads.
    PointSession session(options);
    if (!session.Open(extract.backup, extract.path) || session.RefuseAsOutput(extract.output))
        return kExitFailure;
    PointFileSource& source = session.Source();
    const uint64_t size = source.size();
    // A start equal to the size is allowed and gives an empty range; a start past the size or past
    // --end fails.
    if (extract.start > size || (extract.end && extract.start > *extract.end)) {
        PrintError(session.Name() + ": --start " + std::to_string(extract.start) + " lies beyond its end ("
                   + std::to_string(size) + " bytes) or after --end");
        return kExitFailure;
    }
    // --end is clamped to the size, so a size of 1000 with --end 5000 gives 1000; without --end
    // the range runs to the size.
    const uint64_t end = std::min(extract.end.value_or(size), size);
    PointFileSave save(source, session.PointFile());
    if (source.ClaimsMoreThanListed(end)) {
        PrintError(session.Name() + ": " + save.OverclaimText() + "; use --end " + std::to_string(source.ListCovers())
                   + " to extract what it holds");
        return kExitFailure;
    }
    std::string noRoom;
    // Room is checked only for the bytes the range actually holds (heldBytes), not for the whole
    // span, since unheld parts are not counted as needing space.
    if (!StoredFileSave::HasRoomFor(extract.output, save.CoverageOf(extract.start, end).heldBytes, noRoom)) {
        PrintError("cannot write " + extract.output + ": " + noRoom);
        return kExitFailure;
    }
    ProgressLine progress("extract");
    TaskContext task = progress.Task(options.trace);
    const ObjectDump::Result written = save.Write(extract.output, extract.start, end, ObjectDump::ExactRange, task);
    progress.Clear();
    if (written != ObjectDump::Written) {
        PrintError("cannot write " + save.ErrorText());
        return kExitFailure;
    }
    std::cout << save.WroteLine(BackupTree::ShownPath(extract.path), session.PointText(), extract.output) << "\n";
    for (const std::string& line : save.ProblemLines())
        PrintError(session.Name() + ": " + line);
    // Damage outweighs holes: a Damaged outcome returns kExitDamaged even if holes were also met.
    switch (save.outcome()) {
    case PointFileSave::Outcome::Damaged:
        return kExitDamaged;
    case PointFileSave::Outcome::Holes:
        return kExitIncomplete;
    default:
        return kExitOk;
    }
}

} // namespace

// Without --point, reads the stored file of the container's directory. Each step runs before
// writing: checking the range, loading the block list, refusing an item that claims more than its
// list covers, and checking room. A failure at any step therefore ends with one error line and
// kExitFailure.
int RunExtract(const GlobalOptions& options, const ExtractOptions& extract)
{
    if (!options.point.empty())
        return extractAtPoint(options, extract);
    const std::string& backup = extract.backup;
    const std::string& output = extract.output;
    if (RefuseContainerAsOutput(backup, output))
        return kExitFailure;
    CliSession session(options);
    DirItemRecord item;
    if (!session.OpenStoredFile(backup, extract.path, item))
        return kExitFailure;
    BackupStorage& storage = session.Storage();
    const std::string shown = BackupTree::ShownPath(extract.path);
    const uint64_t size = item.size();
    const uint64_t start = extract.start;
    // Unlike the point path, the two range errors print separate messages, and the one against
    // --end names no file.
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
    StoredFileSave save(storage, reader);
    const PageRef table = item.tableRef();
    ProgressLine progress("extract (block list)");
    // Loading the list and writing each get their own TaskContext under their own progress label.
    TaskContext compileTask = progress.Task(options.trace);
    if (!save.Load(table, size, compileTask)) {
        progress.Clear();
        PrintError(backup + ": " + shown + " (block table " + PageRefText(table) + "): " + save.ErrorText());
        return kExitFailure;
    }
    // Writing a size far beyond a full file's list would fill the disk with
    // zeros that stand for nothing. An increment's disk runs on past its last
    // changed block.
    if (save.ClaimsMoreThanListed(end)) {
        PrintError(backup + ": " + shown + ": its directory item claims " + std::to_string(size)
                   + " bytes, but its block list covers " + std::to_string(save.ListCovers()) + "; use --end "
                   + std::to_string(save.ListCovers()) + " to extract what it holds");
        return kExitFailure;
    }
    // The coverage gives the range's block count, how many of those blocks are unlisted, whether
    // the file is numbered as an increment, and the bytes held.
    const StoredFileSave::Coverage covered = save.CoverageOf(start, end);
    std::string noRoom;
    if (!StoredFileSave::HasRoomFor(output, covered.heldBytes, noRoom)) {
        PrintError("cannot write " + output + ": " + noRoom);
        return kExitFailure;
    }

    // Blocks that cannot be read or fail their check are listed.
    progress.SetLabel("extract");
    TaskContext task = progress.Task(options.trace);
    // options.check decides how each block is checked while it is written; failures are collected
    // in FailedBlocks rather than stopping the write.
    const ObjectDump::Result written = save.Write(output, start, end, ObjectDump::ExactRange, options.check, task);
    progress.Clear();
    if (written != ObjectDump::Written) {
        PrintError("cannot write " + save.ErrorText());
        return kExitFailure;
    }
    const std::map<uint64_t, std::string>& failedBlocks = save.FailedBlocks();

    std::cout << "Wrote " << save.BytesWritten() << " bytes of " << shown << " (" << StoredFileSave::ByteRange(start, end)
              << " of " << size << ") to " << output << "\n";
    // Unlisted blocks are only a warning for an increment, where they are expected; for a full
    // file the same line is an error.
    if (covered.unlisted > 0)
        PrintError(std::string(covered.numbered ? "warning: " : "") + backup + ": " + shown + ": "
                   + std::to_string(covered.unlisted) + " of the " + std::to_string(covered.blocks)
                   + " blocks of the range are not in its block list"
                   + (covered.numbered ? " (an incremental backup holds only the blocks that changed)" : "")
                   + "; they are written as zeros");
    const uint32_t blockSize = save.BlockSize();
    for (const auto& [block, reason] : failedBlocks) {
        // The bytes of the file the block holds: the last block ends with the file.
        const uint64_t first = block * blockSize;
        PrintError(backup + ": " + shown + ": block " + std::to_string(block) + " ("
                   + StoredFileSave::ByteRange(first, std::min<uint64_t>(first + blockSize, size))
                   + "): " + reason + "; written as zeros");
    }
    // The all-passed line appears only under a full check with nothing failed.
    if (options.check == BlockCheck::Full && failedBlocks.empty())
        std::cout << "Every listed block of the range passed the MD5 and CRC-32C checks\n";
    // A full file's list that misses blocks is damage; an increment leaves them out by design.
    if (!failedBlocks.empty() || (covered.unlisted > 0 && !covered.numbered))
        return kExitDamaged;
    // Precedence: kExitDamaged, then kExitIncomplete, then kExitOk. For example, an increment with
    // 2 unlisted blocks and no failures returns kExitIncomplete.
    return covered.unlisted > 0 ? kExitIncomplete : kExitOk;
}

} // namespace orvane::cli
