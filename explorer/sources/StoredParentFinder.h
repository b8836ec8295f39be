#pragma once
// Finds a stored differencing disk's parent among the stored files of the
// same backup: a file of the child's folder whose name is the one a locator
// path ends in (case left aside), else such a file anywhere in the backup.
// The backup's stored files are listed once, on the first search, with a
// visited guard over folders and bounds on depth and count. The parent found
// is read through its own block list.

#include <mutex>
#include <string>
#include <vector>

#include "BackupStorage.h"
#include "BlockCheck.h"
#include "DirItemRecord.h"
#include "WrappedDisk.h"

namespace orvane {

class StoredParentFinder {
public:
    static constexpr int kMaxDepth = 64;
    static constexpr size_t kMaxFiles = 100000;

    // `storage` outlives the finder and every file it opens. With `useCache`
    // a complete allocation cache of the parent is taken as it is.
    StoredParentFinder(BackupStorage& storage, BlockCheck check, bool useCache);

    // `childKey` is the child's path in the backup ("/disks/child.vhdx").
    WrappedDisk::ParentFile operator()(const std::string& childKey, const VirtualDisk::ParentLink& link) const;
    // The path of the stored file whose block table is `table`, or empty.
    std::string PathOf(PageRef table) const;

private:
    struct StoredFile {
        std::string folder;       // "/disks"
        std::string path;         // "/disks/base.vhdx"
        DirItemRecord item;
    };
    const std::vector<StoredFile>& files() const;
    void listFolder(PageRef folder, const std::string& path, int depth, std::vector<uint64_t>& visited) const;
    const StoredFile* find(const std::string& childFolder, const VirtualDisk::ParentLink& link) const;

    BackupStorage& storage_;
    BlockCheck check_;
    bool useCache_;
    mutable std::once_flag listed_;
    mutable std::vector<StoredFile> files_;
};

} // namespace orvane
