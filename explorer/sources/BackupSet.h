#pragma once
// The files of one or more backup jobs given together (a folder's files, or
// files named one by one): each container is opened and its summary.xml read,
// the files are grouped into chains of restore points (PointChain), and a
// stored file can be opened as it stood at any point. Files are known by
// their own names: where the product first wrote them does not matter.

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "BackupSetEntry.h"
#include "BackupTree.h"
#include "BackupStorage.h"
#include "BlockCheck.h"
#include "PointChain.h"
#include "PointFileSource.h"

namespace orvane {

class BackupSet {
public:
    // Caches of each container go into work folders under `workRoot`.
    explicit BackupSet(std::string workRoot);
    ~BackupSet();

    // Reads every path: a folder gives its regular files in name order (not
    // its subfolders), a file is taken as it is. False with `error` when a
    // path does not exist; files that are no readable container become
    // entries with a problem.
    bool Load(const std::vector<std::string>& paths, std::string& error);

    const std::vector<BackupSetEntry>& Entries() const { return entries_; }
    const std::vector<PointChain>& Chains() const { return chains_; }
    // The open container of an entry with a summary (null for the others).
    BackupStorage* Storage(size_t entry) const { return storages_[entry].get(); }

    // "latest" or a point number. The set must hold one backup of one
    // machine (its chains may be several) for `latest`, and one point of
    // that number. False with `error`.
    bool FindPoint(const std::string& which, const PointChain*& chain, const RestorePoint*& point,
                   std::string& error) const;

    // Opens stored file `path` (slash-separated, as in one container) as it
    // stood at `point`: its lists from the point's own file back to the
    // newest file that holds it whole. A path whose first folder is the
    // point's machine folder names that machine's folder in each older file.
    // False with `error` when the point's own file does not hold it.
    bool OpenFile(const RestorePoint& point, const std::string& path,
                  PointFileSource& source, std::string& error) const;

    // The machine's files as they stood at `point`: the machine folder
    // (InsideDir) of the point's own file, listed. False with `error` when
    // that folder cannot be found.
    bool ListMachineFiles(const RestorePoint& point, FolderListing& listing, std::string& error) const;

    // "point 3, Job2024-09-16T220000.vib", for messages.
    std::string PointText(const RestorePoint& point) const;
    // True when `path` is one of the containers `point` reads.
    bool Reads(const RestorePoint& point, const std::string& path) const;
    // The path of the stored file `name` in the machine folder of the point's own file.
    std::string MachineFilePath(const RestorePoint& point, const std::string& name) const;

    // The summary.xml of an open container: at its root, or in one of its
    // root folders. False with why.
    static bool ReadSummary(BackupStorage& storage, BackupSummary& summary, std::string& why);

private:
    void addFile(const std::string& path, const std::string& name);
    // The path in entry `entry`'s container, with the machine folder of the point's own file put right.
    std::string pathIn(size_t entry, size_t pointEntry, const std::string& path) const;

    std::string workRoot_;
    std::vector<BackupSetEntry> entries_;
    std::vector<std::unique_ptr<BackupStorage>> storages_;
    std::vector<PointChain> chains_;
};

} // namespace orvane
