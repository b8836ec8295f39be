/*
 * Resolves slash-separated paths inside a backup's folder tree. A path is split into names, and
 * each name is looked up in the listing of the folder reached so far, starting at the root page in
 * bank 0.
 */
#include "BackupTree.h"

#include <sstream>

namespace orvane::cli {

std::vector<std::string> BackupTree::SplitPath(const std::string& path)
{
    std::vector<std::string> names;
    std::stringstream in(path);
    std::string name;
    // Empty names from leading, trailing or doubled slashes are dropped: "/a//b/" gives a and b,
    // and "" or "/" gives no names.
    while (std::getline(in, name, '/'))
        if (!name.empty())
            names.push_back(name);
    return names;
}

FolderListing BackupTree::List(PageRef folder)
{
    FolderListing listing;
    storage_.ReadFolder(folder.page, folder.bank, listing.items, ContainerEngine::kFolderCapacity, &listing.found);
    return listing;
}

bool BackupTree::FindFolder(const std::string& path, PageRef& folder, std::string& error)
{
    // An empty path walks nothing, so it returns true with the root itself.
    folder = {uint32_t(storage_.GetRootPage()), 0};
    std::string walked;
    for (const std::string& name : SplitPath(path)) {
        const FolderListing listing = List(folder);
        const veeam_dir_item_record* match = nullptr;
        // If a folder holds two items of that name, the first one listed wins.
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
        // walked keeps its trailing slash, so error messages read like /a/b/c.
        walked += name + "/";
    }
    return true;
}

} // namespace orvane::cli
