/*
 * Lists a backup's stored files once and picks a differencing disk's parent among them, then opens
 * that parent as a reader of its own. files() walks the folder tree from the root under a
 * once_flag, so the walk runs a single time however many searches start together. find() looks in
 * the child's folder before the whole backup. operator() opens the file it finds over the same
 * storage, with the finder's block check and cache choice, and gives an empty ParentFile when no
 * file matches or the file cannot be opened.
 */
#include "StoredParentFinder.h"

#include <algorithm>

#include "BackupTree.h"
#include "ParentName.h"
#include "StoredFileReader.h"

namespace orvane {

namespace {

// The folder part of a backup path: "/disks/child.vhdx" gives "/disks", while "/child.vhdx" (slash
// at 0) or a bare name gives "/", the folder stored for root-level files.
std::string folderOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos || slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace

StoredParentFinder::StoredParentFinder(BackupStorage& storage, BlockCheck check, bool useCache)
    : storage_(storage), check_(check), useCache_(useCache)
{
}

const std::vector<StoredParentFinder::StoredFile>& StoredParentFinder::files() const
{
    // When the root folder is not found, the list stays empty and is not tried again on later
    // calls.
    std::call_once(listed_, [this] {
        BackupTree tree(storage_);
        PageRef root;
        std::string error;
        std::vector<uint64_t> visited;
        if (tree.FindFolder("", root, error))
            listFolder(root, "", 0, visited);
    });
    return files_;
}

void StoredParentFinder::listFolder(PageRef folder, const std::string& path, int depth,
                                    std::vector<uint64_t>& visited) const
{
    // The visited list is shared by the whole walk, so a folder reached by two routes, or through
    // a cycle, is listed once.
    if (depth > kMaxDepth || std::find(visited.begin(), visited.end(), folder.packed()) != visited.end())
        return;
    visited.push_back(folder.packed());
    BackupTree tree(storage_);
    const FolderListing listing = tree.List(folder);
    for (const DirItemRecord& item : listing.items) {
        // At the cap this folder stops; each caller up the recursion stops too at its next item.
        if (files_.size() >= kMaxFiles)
            return;
        const std::string child = path + "/" + item.name();
        if (item.isFolder())
            listFolder(item.childrenRef(), child, depth + 1, visited);
        else if (item.isStoredFile())
            files_.push_back({path.empty() ? "/" : path, child, item});
    }
}

std::string StoredParentFinder::PathOf(PageRef table) const
{
    for (const StoredFile& file : files())
        if (file.item.tableRef().packed() == table.packed())
            return file.path;
    return {};
}

// The child's folder first, then the whole backup; names in the locator's order.
const StoredParentFinder::StoredFile* StoredParentFinder::find(const std::string& childFolder,
                                                               const VirtualDisk::ParentLink& link) const
{
    // Within a pass the locator paths are tried in order, so a file in the child's folder matched
    // by a later path still wins over a file elsewhere matched by the first path.
    for (bool sameFolder : {true, false})
        for (const std::string& path : link.paths)
            for (const StoredFile& file : files())
                if ((!sameFolder || file.folder == childFolder)
                    && SameNameIgnoringCase(file.item.name(), ParentBaseName(path)))
                    return &file;
    return nullptr;
}

WrappedDisk::ParentFile StoredParentFinder::operator()(const std::string& childKey,
                                                       const VirtualDisk::ParentLink& link) const
{
    const StoredFile* file = find(folderOf(childKey), link);
    if (!file)
        return {};
    auto reader = std::make_shared<StoredFileReader>();
    if (!reader->attach(&storage_).ok())
        return {};
    // The size is set before loadItem so that the allocation it compiles spans no more blocks than
    // the file.
    reader->setFileSize(file->item.size());
    reader->setBlockCheck(check_);
    const PageRef table = file->item.tableRef();
    // Any outcome other than RecordsAvailable, such as InconsistentFile, leaves the child without
    // a parent.
    if (reader->loadItem(table.page, table.bank, useCache_, TaskContext::Silent()) != AllocationOutcome::RecordsAvailable)
        return {};
    return {file->path, reader};
}

} // namespace orvane
