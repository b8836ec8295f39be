/*
 * Reads a backup set made of BACKUP and the --with files, finds the restore point the options
 * name, and opens stored files over that point's chain. Find must succeed before any other member
 * is used: it creates set_ and sets point_, which OpenFile, PointText, PointFile, Reads and
 * RefuseAsOutput all dereference. Open keeps one file in the session's own source and builds its
 * message name, while OpenFile hands out separate sources, each with the block check the options
 * ask for.
 */
#include "PointSession.h"

#include <cerrno>
#include <cstring>

#include "BackupTree.h"
#include "UserCacheFolder.h"

namespace orvane::cli {

std::vector<std::string> SetPaths(const GlobalOptions& options, const std::string& backup)
{
    // BACKUP comes first, then the --with files in the order given.
    std::vector<std::string> paths{backup};
    paths.insert(paths.end(), options.pointFiles.begin(), options.pointFiles.end());
    return paths;
}

bool PointSession::Find(const std::string& backup)
{
    // The work folder must exist before the set is built on it; errno is reported if it cannot be
    // made.
    if (!UserCacheFolder::Make(options_.workDir)) {
        PrintError("cannot use work folder location " + options_.workDir + ": " + std::strerror(errno));
        return false;
    }
    set_ = std::make_unique<BackupSet>(options_.workDir);
    std::string error;
    if (!set_->Load(SetPaths(options_, backup), error)) {
        PrintError(error);
        return false;
    }
    const PointChain* chain = nullptr;
    // Only the point is kept; the chain it belongs to is not used here.
    if (!set_->FindPoint(options_.point, chain, point_, error)) {
        PrintError(backup + ": " + error);
        return false;
    }
    // Missing pieces are only warnings: Find still returns true, so a point with an incomplete
    // chain is used anyway.
    for (const std::string& missing : point_->missing)
        PrintError("warning: " + backup + " (" + PointText() + "): " + missing);
    return true;
}

bool PointSession::Open(const std::string& backup, const std::string& path)
{
    if (!Find(backup))
        return false;
    // name_ is set before the file is opened, so it holds even when the open fails.
    name_ = backup + " (" + PointText() + "):" + BackupTree::ShownPath(path);
    std::string error;
    if (!set_->OpenFile(*point_, path, source_, error)) {
        PrintError(backup + " (" + PointText() + "): " + error);
        return false;
    }
    source_.setBlockCheck(options_.check);
    return true;
}

// Unlike Open, this prints nothing and leaves the session's own source alone; the caller gets the
// error text.
std::unique_ptr<PointFileSource> PointSession::OpenFile(const std::string& path, std::string& error) const
{
    auto source = std::make_unique<PointFileSource>();
    if (!set_->OpenFile(*point_, path, *source, error))
        return nullptr;
    source->setBlockCheck(options_.check);
    return source;
}

std::string PointSession::PointText() const
{
    return set_->PointText(*point_);
}

const std::string& PointSession::PointFile() const
{
    return set_->Entries()[point_->entry].path;
}

bool PointSession::Reads(const std::string& path) const
{
    return set_->Reads(*point_, path);
}

bool PointSession::RefuseAsOutput(const std::string& output) const
{
    // Checks each container the point needs and stops at the first one that matches;
    // RefuseContainerAsOutput prints the error line.
    for (size_t entry : point_->needs)
        if (RefuseContainerAsOutput(set_->Entries()[entry].path, output))
            return true;
    return false;
}

} // namespace orvane::cli
