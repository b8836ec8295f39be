#include <iostream>
#include <nlohmann/json.hpp>
#include <unordered_set>

#include "BackupTree.h"
#include "Commands.h"
#include "Formatting.h"
#include "TextTable.h"

namespace orvane::cli {

namespace {

// Folders reference their children's page list; stored files their block table.
PageRef referenceOf(const veeam_dir_item_record& item)
{
    return item.isFolder() ? item.childrenRef() : item.tableRef();
}

struct ListedItem {
    std::string path;
    veeam_dir_item_record record;
};

class TreeLister {
public:
    TreeLister(BackupTree& tree, bool recursive) : tree_(tree), recursive_(recursive) {}

    void List(PageRef folder, const std::string& prefix)
    {
        // A folder that names an ancestor (or itself) is listed once: damage must not loop.
        if (!visited_.insert(folder.packed()).second)
            return;
        const FolderListing listing = tree_.List(folder);
        if (listing.found > listing.items.size())
            PrintError("/" + prefix + ": " + std::to_string(listing.found - listing.items.size()) + " of "
                       + std::to_string(listing.found) + " records not shown");
        if (!listing.outcome.ok()) {
            PrintError("/" + prefix + ": some of its pages were skipped, the listing is incomplete ("
                       + listing.outcome.Text() + ")");
            complete_ = false;
        }
        for (const auto& item : listing.items) {
            items_.push_back({prefix + item.name(), item});
            if (recursive_ && item.isFolder())
                List(item.childrenRef(), prefix + item.name() + "/");
        }
    }

    const std::vector<ListedItem>& Items() const { return items_; }
    bool Complete() const { return complete_; }

private:
    BackupTree& tree_;
    bool recursive_;
    std::unordered_set<uint64_t> visited_;
    std::vector<ListedItem> items_;
    bool complete_ = true;
};

} // namespace

int RunList(const GlobalOptions& options, const std::string& backup, const std::string& folderPath, bool recursive)
{
    CliSession session(options);
    if (!session.Open(backup))
        return kExitFailure;
    BackupTree tree(session.Storage());
    PageRef folder;
    std::string error;
    if (!tree.FindFolder(folderPath, folder, error)) {
        PrintError(backup + ": " + error);
        return kExitFailure;
    }
    TreeLister lister(tree, recursive);
    lister.List(folder, "");

    if (options.json) {
        nlohmann::json rows = nlohmann::json::array();
        for (const ListedItem& item : lister.Items())
            rows.push_back({{"path", item.path}, {"name", item.record.name()},
                            {"nameHex", HexBytes(reinterpret_cast<const uint8_t*>(item.record.name().data()),
                                                 item.record.name().size())},
                            {"type", item.record.type()},
                            {"size", item.record.size()}, {"reference", PageRefText(referenceOf(item.record))}});
        std::cout << JsonText(rows) << std::endl;
        return lister.Complete() ? kExitOk : kExitFailure;
    }
    TextTable table({{"Type"}, {"Size"}, {"Page Ref"}, {"Name", TextTable::Left}});
    for (const ListedItem& item : lister.Items())
        table.AddRow({std::to_string(item.record.type()), std::to_string(item.record.size()),
                      PageRefText(referenceOf(item.record)), recursive ? item.path : item.record.name()});
    table.Print(std::cout);
    return lister.Complete() ? kExitOk : kExitFailure;
}

} // namespace orvane::cli
