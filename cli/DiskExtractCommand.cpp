// disk extract: a file of a partition's file system written to a file, or a
// folder's subtree written into a folder, with every byte that is not the
// stored data named on standard error.

#include <iostream>

#include "Commands.h"
#include "DiskSource.h"
#include "NodeExtractor.h"
#include "Progress.h"

namespace orvane::cli {

namespace {

// Checks run from worst to mildest. A failed destination, or a single file that produced no file,
// gives 1. Damage or skipped nodes give 2. Only absent blocks give 3. A folder that yields zero
// files still counts as success.
int statusOf(const NodeExtractor::Result& result, bool single)
{
    if (result.destinationFailed || (single && result.files == 0))
        return kExitFailure;
    if (result.damagedFiles > 0 || result.skipped > 0)
        return kExitDamaged;
    return result.absentFiles > 0 ? kExitIncomplete : kExitOk;
}

// A total of zero reports 100, which avoids dividing by zero. Otherwise the result is truncated:
// done 3 of 8 gives 37.
int percentOf(uint64_t done, uint64_t total)
{
    return total == 0 ? 100 : int(done * 100 / total);
}

} // namespace

int RunDiskExtract(const GlobalOptions& options, const DiskOptions& disk)
{
    DiskSource source(options);
    PartitionNode opened;
    if (!source.Open(disk))
        return kExitFailure;
    // The check runs after Open, which sets what the source reads, and before mounting, so writing
    // over the image or backup being read is refused early.
    if (source.ReadsFile(disk.output)) {
        PrintError(disk.output + ": is the disk's own file; choose another output");
        return kExitFailure;
    }
    if (!OpenPartitionNode(source, disk, true, opened))
        return kExitFailure;
    const NodeTree::Found& found = opened.found;

    ProgressLine progress("disk extract");
    NodeExtractor::Report report;
    // The progress line is cleared first so that a notice never shares a terminal line with it.
    report.notice = [&](const std::string& line) {
        progress.Clear();
        PrintError(source.Name() + ": " + line);
    };
    report.progress = [&](uint64_t done, uint64_t total) { progress.Update(percentOf(done, total)); };
    NodeExtractor extractor(*opened.tree, opened.volume->disk(), report);
    const NodeExtractor::Result result = found.isFolder ? extractor.ExtractFolder(found.node, found.path, disk.output)
                                                        : extractor.ExtractFile(found.node, found.path, disk.output);
    progress.Clear();
    // This is reported before any summary. statusOf would give 1 for it too.
    if (result.destinationFailed) {
        PrintError("cannot write " + result.destinationError);
        return kExitFailure;
    }
    // A single file that wrote nothing prints no summary; statusOf then returns 1.
    if (found.isFolder)
        std::cout << "Wrote " << result.files << " files, " << result.folders << " folders, " << result.bytes
                  << " bytes of " << found.path << " into " << disk.output
                  << (result.links > 0 ? " (" + std::to_string(result.links) + " symbolic links not made)" : std::string())
                  << "\n";
    else if (result.files > 0)
        std::cout << "Wrote " << result.bytes << " bytes of " << found.path << " to " << disk.output << "\n";
    // Damaged and absent files are counted together here, while the exit status still tells them
    // apart (2 or 3).
    const uint64_t troubled = result.damagedFiles + result.absentFiles;
    if (troubled > 0 || result.skipped > 0)
        PrintError(source.Name() + ": " + std::to_string(troubled) + " files written with zeros for data that could not be read, "
                   + std::to_string(result.skipped) + " nodes not written");
    return statusOf(result, !found.isFolder);
}

} // namespace orvane::cli
