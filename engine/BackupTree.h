#pragma once
// Finds folders of the backup's tree by slash-separated item names.

#include <string>
#include <vector>

#include "BackupStorage.h"

namespace orvane {

struct FolderListing {
    std::vector<DirItemRecord> items;
    uint64_t found = 0;          // records the folder holds; more than items when it overflowed the listing
    ReadResult outcome;          // the first page the listing skipped, and why
};

class BackupTree {
public:
    explicit BackupTree(BackupStorage& storage) : storage_(storage) {}
    // A tree whose root is not a folder of the container but the given items:
    // the lost files a rebuild found without the folder that named them.
    BackupTree(BackupStorage& storage, std::vector<DirItemRecord> virtualRoot)
        : storage_(storage), virtualRoot_(std::move(virtualRoot)), hasVirtualRoot_(true)
    {
    }

    // What FindFolder gives for a virtual root; List(kVirtualRoot) lists its items.
    static constexpr PageRef kVirtualRoot{UINT32_MAX, UINT32_MAX};

    // The folder's PageRef for `path` ("" or "/" for the root). False with a
    // reason when a name is missing or names no folder.
    bool FindFolder(const std::string& path, PageRef& folder, std::string& error);
    // The item at `path` (not the root). False with a reason when a name is
    // missing or a parent names no folder.
    bool FindItem(const std::string& path, DirItemRecord& item, std::string& error);
    // The item at `path`, which must be a stored file (type 2, 3 or 5).
    bool FindStoredFile(const std::string& path, DirItemRecord& item, std::string& error);
    FolderListing List(PageRef folder);
    static std::vector<std::string> SplitPath(const std::string& path);
    // The path as messages show it: "/a/b".
    static std::string ShownPath(const std::string& path);

private:
    PageRef rootFolder() const;

    BackupStorage& storage_;
    std::vector<DirItemRecord> virtualRoot_;
    bool hasVirtualRoot_ = false;
};

} // namespace orvane
