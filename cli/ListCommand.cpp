#include <iostream>
#include <nlohmann/json.hpp>
#include <unordered_set>

#include "BackupTree.h"
#include "Commands.h"
#include "Formatting.h"
#include "PointSession.h"
#include "TextTable.h"

namespace orvane::cli {

namespace {

// Folders reference their children's page list; stored files their block table.
PageRef referenceOf(const DirItemRecord& item)
{
    return item.isFolder() ? item.childrenRef() : item.tableRef();
}

struct ListedItem {
    std::string path;
    DirItemRecord record;
};

class TreeLister {
public:
    TreeLister(BackupTree& tree, const BackupStorage& storage, bool recursive)
        : tree_(tree), storage_(storage), recursive_(recursive)
    {
    }

    // A folder is known by where its page lies, not by its reference: damaged
    // bank entries can point many references at one page. Each is listed once,
    // nesting is bounded, and so are the rows.
    void List(PageRef folder, const std::string& prefix, int depth = 0)
    {
        const uint64_t offset = storage_.PageOffset(folder.page, folder.bank);
        if (!visited_.insert(offset != 0 ? offset : folder.packed()).second)
            return;
        if (depth >= kMaxDepth || items_.size() >= kMaxRows) {
            if (complete_)
                PrintError("/" + prefix + ": the tree nests deeper than " + std::to_string(kMaxDepth)
                           + " folders or holds more than " + std::to_string(kMaxRows) + " items; the listing stops there");
            complete_ = false;
            return;
        }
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
                List(item.childrenRef(), prefix + item.name() + "/", depth + 1);
        }
    }

    const std::vector<ListedItem>& Items() const { return items_; }
    bool Complete() const { return complete_; }

private:
    static constexpr int kMaxDepth = 64;
    static constexpr size_t kMaxRows = 1000000;

    BackupTree& tree_;
    const BackupStorage& storage_;
    bool recursive_;
    std::unordered_set<uint64_t> visited_;
    std::vector<ListedItem> items_;
    bool complete_ = true;
};

// Lists `folderPath` of `tree` (the container `backup`); `rootUnreadable` when
// its slot says the root holds entries it could not read.
int listFolder(const GlobalOptions& options, const std::string& backup, BackupTree tree, BackupStorage& storage,
               bool rootUnreadable, const std::string& folderPath, bool recursive)
{
    PageRef folder;
    std::string error;
    if (!tree.FindFolder(folderPath, folder, error)) {
        PrintError(backup + ": " + error);
        return kExitFailure;
    }
    TreeLister lister(tree, storage, recursive);
    lister.List(folder, "");
    // An empty listing of a root the slot says is not empty is a failure, not an empty backup.
    const bool complete = lister.Complete() && !(rootUnreadable && lister.Items().empty());

    if (options.json) {
        nlohmann::json rows = nlohmann::json::array();
        for (const ListedItem& item : lister.Items())
            rows.push_back({{"path", item.path}, {"name", item.record.name()},
                            {"nameHex", HexBytes(reinterpret_cast<const uint8_t*>(item.record.name().data()),
                                                 item.record.name().size())},
                            {"type", item.record.type()},
                            {"size", item.record.isFolder() ? nlohmann::json() : nlohmann::json(item.record.size())},
                            {"childCount", item.record.isFolder() ? nlohmann::json(item.record.childCount()) : nlohmann::json()},
                            {"reference", PageRefText(referenceOf(item.record))}});
        std::cout << JsonText(rows) << std::endl;
        return complete ? kExitOk : kExitFailure;
    }
    TextTable table({{"Type"}, {"Size"}, {"Page Ref"}, {"Name", TextTable::Left}});
    for (const ListedItem& item : lister.Items())
        table.AddRow({std::to_string(item.record.type()), ItemSizeText(item.record),
                      PageRefText(referenceOf(item.record)), recursive ? item.path : item.record.name()});
    table.Print(std::cout);
    return complete ? kExitOk : kExitFailure;
}

} // namespace

int RunList(const GlobalOptions& options, const std::string& setOrBackup, const std::string& folderPath, bool recursive)
{
    // At a restore point the point's own file, open in the set, lists the machine's files as they stood.
    if (!options.point.empty()) {
        PointSession point(options);
        if (!point.Find(setOrBackup))
            return kExitFailure;
        return listFolder(options, point.PointFile(), BackupTree(point.PointStorage()), point.PointStorage(), false,
                          folderPath, recursive);
    }
    CliSession session(options);
    if (!session.OpenForListing(setOrBackup))
        return kExitFailure;
    return listFolder(options, setOrBackup, session.Tree(), session.Storage(), session.Result().rootUnreadable,
                      folderPath, recursive);
}

} // namespace orvane::cli
