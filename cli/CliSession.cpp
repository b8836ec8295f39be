/*
 * Opens a backup container for a command and reports every problem on standard error, leaving
 * standard output to the command. Construction routes the storage trace to standard error, and
 * runOpening prepares the work folder, runs the opening sequence and collects its log lines and
 * root items. Open accepts an opened container or falls back to a rebuild from a finished scan.
 * OpenForData and OpenForListing add the encryption refusal, and OpenStoredFile then resolves an
 * item through Tree.
 */
#include "CliSession.h"

#include <cerrno>
#include <cstring>
#include <iostream>

#include "BlockstoreRebuild.h"
#include "MetadataScan.h"
#include "SameFile.h"

namespace orvane::cli {

void PrintError(const std::string& text)
{
    std::cerr << "orvane-cli: " << text << std::endl;
}

bool CliSession::OpenStoredFile(const std::string& path, const std::string& itemPath, DirItemRecord& item)
{
    if (!OpenForData(path))
        return false;
    std::string error;
    // The lookup goes through Tree, so after a rebuild without a root folder the path is resolved
    // against the lost files listed at the virtual root.
    if (Tree().FindStoredFile(itemPath, item, error))
        return true;
    PrintError(path + ": " + error);
    return false;
}

bool RefuseContainerAsOutput(const std::string& backup, const std::string& output)
{
    // A different file returns false silently; the same file is refused before the container is
    // opened.
    if (!SameFile(backup, output))
        return false;
    PrintError(output + ": is the container itself; choose another output file");
    return true;
}

CliSession::CliSession(const GlobalOptions& options) : options_(options)
{
    EngineTrace& trace = storage_.Trace();
    // Listings own standard output; the trace goes to standard error.
    trace.SetSink([](const std::string& text) { std::cerr << text << std::flush; });
    trace.SetConsole(options.trace ? 1 : 0);
    trace.SetDeveloperLines(options.trace);
}

bool CliSession::runOpening(const std::string& path)
{
    path_ = path;
    // A work folder location that cannot be made stops the opening before the sequence runs; errno
    // is read right after for the message.
    if (!UserCacheFolder::Make(options_.workDir)) {
        PrintError("cannot use work folder location " + options_.workDir + ": " + std::strerror(errno));
        return false;
    }
    storage_.SetWorkRoot(options_.workDir);
    OpeningReport report;
    // The lambdas capture this, so log_ and rootItems_ fill while the sequence reports, before
    // result_ is set.
    report.line = [this](const std::string& line) { log_.push_back(line); };
    report.rootItem = [this](const DirItemRecord& item) { rootItems_.push_back(item); };
    result_ = RunOpeningSequence(storage_, path, report);
    // The opening's doubts about the layout reach the terminal whatever the command prints.
    for (const std::string& warning : result_.warnings)
        PrintError("warning: " + path + ": " + warning);
    // Said once: without caches every record is read from the container and kept in memory.
    if (result_.outcome != OpeningOutcome::CannotOpen && !storage_.WorkFolderUsable())
        PrintError("warning: cannot create the work folder " + storage_.GetWorkFolderPath()
                   + "; caches are off, records are read from the container");
    else if (result_.outcome == OpeningOutcome::Opened && storage_.BlockstoreCacheFailed())
        PrintError("warning: the blockstore cache cannot be written in " + storage_.GetWorkFolderPath()
                   + "; caches are off, records are read from the container");
    // Returns true whatever the outcome; callers decide from result_.outcome.
    return true;
}

bool CliSession::Open(const std::string& path)
{
    if (!runOpening(path))
        return false;
    switch (result_.outcome) {
    case OpeningOutcome::Opened:
        return true;
    case OpeningOutcome::CannotOpen:
        PrintError(path + ": cannot open: " + result_.opened.what);
        return false;
    case OpeningOutcome::BadSnapshot:
        if (openThroughFinishedScan())
            return true;
        // An empty container gets the sequence's own failure text and next step instead of the
        // scan hint.
        if (result_.failure == OpeningFailure::Empty) {
            PrintError(path + ": " + result_.failureText + " " + result_.nextStep);
            return false;
        }
        PrintError(path + ": the primary metadata slot is unusable or lists no bank (Volume Error Bad Snapshot Data)"
                   + "; `orvane-cli scan` rebuilds what the file still holds");
        return false;
    }
    return false;
}

bool CliSession::refuseEncrypted(bool refused) const
{
    if (refused)
        PrintError(path_ + ": " + kEncryptedBackupText);
    return refused;
}

bool CliSession::OpenForData(const std::string& path)
{
    // The short-circuit reads result_.encrypted only after Open succeeded. Listing checks only
    // metadataEncrypted, since it reads no block data.
    return Open(path) && !refuseEncrypted(result_.encrypted);
}

bool CliSession::OpenForListing(const std::string& path)
{
    return Open(path) && !refuseEncrypted(result_.metadataEncrypted);
}

bool CliSession::openThroughFinishedScan()
{
    struct stat st {};
    // Only the presence of the scan-finished marker is tested; if stat fails for any reason, no
    // rebuild is tried.
    if (::stat(ScanFinishedPath(storage_).c_str(), &st) != 0)
        return false;
    ScanRecordList records;
    LoadScanRecords(storage_, records);
    // A finished scan that found no container structure leaves nothing to rebuild from.
    if (!RecordsLookLikeContainer(records))
        return false;
    TaskContext task;
    task.line = [this](const std::string& line) { log_.push_back(line); };
    const RebuildResult rebuild = RebuildFromScan(storage_, records, task);
    // A rebuild that lists no items counts as failure, so Open falls back to the bad-snapshot
    // error.
    if (rebuild.outcome != RebuildOutcome::Done || ListRebuiltItems(rebuild).empty())
        return false;
    rebuilt_ = true;
    virtualRoot_ = rebuild.virtualRoot;
    // The items the failed opening reported are dropped and replaced by the rebuilt ones.
    rootItems_.clear();
    for (const RebuiltItem& item : ListRebuiltItems(rebuild))
        rootItems_.push_back(item.record);
    PrintError("note: " + path_ + ": the metadata cannot be read; reading the rebuild of the finished scan in "
               + storage_.GetWorkFolderPath() + (virtualRoot_ ? " (no root folder: the root lists lost files)" : ""));
    return true;
}

BackupTree CliSession::Tree()
{
    if (virtualRoot_)
        return BackupTree(storage_, rootItems_);
    return BackupTree(storage_);
}

bool CliSession::OpenFile(const std::string& path)
{
    if (!runOpening(path))
        return false;
    // Any outcome except CannotOpen succeeds, BadSnapshot included, and no rebuild is attempted.
    if (result_.outcome != OpeningOutcome::CannotOpen)
        return true;
    PrintError(path + ": cannot open: " + result_.opened.what);
    return false;
}

} // namespace orvane::cli
