/*
 * Resolves slash-separated paths in the backup's tree: FindFolder walks down from the root one
 * listing at a time, FindItem looks up the last name in its parent's listing, and FindStoredFile
 * also checks the item's kind. The root is either the container's root folder or, for a tree built
 * over lost files, a fixed marker whose listing is the given items.
 */
#include "BackupTree.h"

#include <sstream>

namespace orvane {

std::vector<std::string> BackupTree::SplitPath(const std::string& path)
{
    std::vector<std::string> names;
    std::stringstream in(path);
    std::string name;
    // Empty names are dropped, so "/a//b/" gives {"a", "b"}, while "" or "/" gives no names, which
    // means the root.
    while (std::getline(in, name, '/'))
        if (!name.empty())
            names.push_back(name);
    return names;
}

std::string BackupTree::ShownPath(const std::string& path)
{
    std::string shown;
    for (const std::string& name : SplitPath(path))
        shown += "/" + name;
    return shown.empty() ? "/" : shown;
}

PageRef BackupTree::rootFolder() const
{
    return hasVirtualRoot_ ? kVirtualRoot : PageRef{uint32_t(storage_.GetRootPage()), storage_.GetRootBank()};
}

FolderListing BackupTree::List(PageRef folder)
{
    FolderListing listing;
    // The marker is compared packed. Its listing is a copy of the given items with nothing
    // skipped, so found equals their count.
    if (hasVirtualRoot_ && folder.packed() == kVirtualRoot.packed()) {
        listing.items = virtualRoot_;
        listing.found = virtualRoot_.size();
        return listing;
    }
    // At most kFolderCapacity items are listed, and found can exceed that count. Names past the
    // listing are never matched by the finders.
    storage_.ReadFolder(folder.page, folder.bank, listing.items, BackupStorage::kFolderCapacity, &listing.found,
                        &listing.outcome);
    return listing;
}

bool BackupTree::FindFolder(const std::string& path, PageRef& folder, std::string& error)
{
    folder = rootFolder();
    std::string walked;
    for (const std::string& name : SplitPath(path)) {
        const FolderListing listing = List(folder);
        const DirItemRecord* match = nullptr;
        // When names repeat, the first listed item wins.
        for (const auto& item : listing.items)
            if (item.name() == name) {
                match = &item;
                break;
            }
        if (!match) {
            error = "no item named \"" + name + "\" in /" + walked;
            return false;
        }
        if (!match->isFolder()) {
            error = "/" + walked + name + " is not a folder (type " + std::to_string(match->type()) + ")";
            return false;
        }
        folder = match->childrenRef();
        // The walked path keeps a trailing slash for messages: a missing "c" under a/b reports no
        // item named "c" in /a/b/.
        walked += name + "/";
    }
    return true;
}

bool BackupTree::FindItem(const std::string& path, DirItemRecord& item, std::string& error)
{
    std::vector<std::string> names = SplitPath(path);
    if (names.empty()) {
        error = "no item named: the empty path names the root folder";
        return false;
    }
    const std::string name = names.back();
    names.pop_back();
    std::string parentPath;
    // The parent path is rebuilt from the names, so FindFolder splits it again and lists every
    // ancestor before the parent is listed here.
    for (const std::string& n : names)
        parentPath += n + "/";
    PageRef parent;
    if (!FindFolder(parentPath, parent, error))
        return false;
    for (const auto& candidate : List(parent).items)
        if (candidate.name() == name) {
            item = candidate;
            return true;
        }
    error = "no item named \"" + name + "\" in /" + parentPath;
    return false;
}

bool BackupTree::FindStoredFile(const std::string& path, DirItemRecord& item, std::string& error)
{
    if (!FindItem(path, item, error))
        return false;
    if (!item.isStoredFile()) {
        error = ShownPath(path) + " is not a stored file (type " + std::to_string(item.type())
                + (item.isFolder() ? ", a folder" : "") + "; stored files are of type 2, 3 or 5)";
        return false;
    }
    return true;
}

} // namespace orvane
