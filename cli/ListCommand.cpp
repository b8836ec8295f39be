#include <iostream>
#include <nlohmann/json.hpp>
#include <unordered_set>

#include "BackupTree.h"
#include "Commands.h"
#include "FileDigests.h"
#include "MemorySource.h"
#include "Formatting.h"
#include "NodeHashPool.h"
#include "PointSession.h"
#include "StoredFileReader.h"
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
    FileDigest digest;
};

// Opens a stored file's bytes for hashing, by its path from the root; null with `why`.
using StoredFileOpener = std::function<std::shared_ptr<const ByteSource>(const std::string& path, const DirItemRecord& item,
                                                                        ReadResult& why)>;

// The digests of every stored file listed. Block lists are compiled on this
// thread a few files at a time, and each batch is read on the pool's threads
// while nothing else reads the container's metadata.
void hashItems(std::vector<ListedItem>& items, const std::string& folderPath, const FileDigests& digests,
               const StoredFileOpener& open)
{
    NodeHashPool pool(digests.kinds(), [&items](uint64_t ticket, const NodeHashPool::Outcome& outcome) {
        items[ticket].digest.Take(outcome);
    });
    const size_t batchSize = 2 * size_t(pool.threads());
    std::string folder = folderPath;
    while (!folder.empty() && folder.back() == '/')
        folder.pop_back();
    std::vector<std::pair<size_t, std::shared_ptr<const ByteSource>>> batch;
    auto hashBatch = [&] {
        for (auto& [index, source] : batch)
            pool.Submit(index, std::move(source));
        pool.Wait();
        batch.clear();
    };
    for (size_t i = 0; i < items.size(); ++i) {
        if (items[i].record.isFolder())
            continue;
        ReadResult why;
        // A file of no bytes has no block list to read: its digests are those of nothing.
        auto source = items[i].record.size() == 0 ? std::make_shared<MemorySource>(std::vector<uint8_t>())
                                                  : open(folder + "/" + items[i].path, items[i].record, why);
        if (!source) {
            items[i].digest.Unreadable(why);
            continue;
        }
        batch.emplace_back(i, std::move(source));
        if (batch.size() == batchSize)
            hashBatch();
    }
    hashBatch();
}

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
            items_.push_back({prefix + item.name(), item, {}});
            if (recursive_ && item.isFolder())
                List(item.childrenRef(), prefix + item.name() + "/", depth + 1);
        }
    }

    std::vector<ListedItem>& Items() { return items_; }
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
               bool rootUnreadable, const std::string& folderPath, bool recursive, const FileDigests& digests,
               const StoredFileOpener& open)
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
    if (digests.active())
        hashItems(lister.Items(), folderPath, digests, open);
    int hashed = kExitOk;
    for (const ListedItem& item : lister.Items())
        hashed = FileDigests::Worse(hashed, digests.Report(backup, "/" + item.path, item.digest));
    const int status = !complete ? kExitFailure : hashed;

    if (options.json) {
        nlohmann::json rows = nlohmann::json::array();
        for (const ListedItem& item : lister.Items()) {
            nlohmann::json row = {{"path", item.path}, {"name", item.record.name()},
                                  {"nameHex", HexBytes(reinterpret_cast<const uint8_t*>(item.record.name().data()),
                                                       item.record.name().size())},
                                  {"type", item.record.type()},
                                  {"size", item.record.isFolder() ? nlohmann::json() : nlohmann::json(item.record.size())},
                                  {"childCount", item.record.isFolder() ? nlohmann::json(item.record.childCount()) : nlohmann::json()},
                                  {"reference", PageRefText(referenceOf(item.record))}};
            digests.AddJson(row, item.digest);
            rows.push_back(std::move(row));
        }
        std::cout << JsonText(rows) << std::endl;
        return status;
    }
    std::vector<TextTable::Column> columns = {{"Type"}, {"Size"}, {"Page Ref"}};
    digests.AddColumns(columns);
    columns.push_back({"Name", TextTable::Left});
    TextTable table(columns);
    for (const ListedItem& item : lister.Items()) {
        std::vector<std::string> cells = {std::to_string(item.record.type()), ItemSizeText(item.record),
                                          PageRefText(referenceOf(item.record))};
        digests.AddCells(cells, item.digest);
        cells.push_back(recursive ? item.path : item.record.name());
        table.AddRow(cells);
    }
    table.Print(std::cout);
    return status;
}

} // namespace

int RunList(const GlobalOptions& options, const std::string& setOrBackup, const std::string& folderPath, bool recursive,
            const std::string& hash)
{
    FileDigests digests;
    if (!digests.Prepare(hash, ""))
        return kExitFailure;
    // At a restore point the point's own file, open in the set, lists the machine's files as they stood.
    if (!options.point.empty()) {
        PointSession point(options);
        if (!point.Find(setOrBackup))
            return kExitFailure;
        const StoredFileOpener open = [&point](const std::string& path, const DirItemRecord&, ReadResult& why) {
            std::string error;
            std::shared_ptr<const ByteSource> source = point.OpenFile(path, error);
            if (!source)
                why = ReadResult::Failed(ReadProblem::Unreadable, error);
            return source;
        };
        return listFolder(options, point.PointFile(), BackupTree(point.PointStorage()), point.PointStorage(), false,
                          folderPath, recursive, digests, open);
    }
    CliSession session(options);
    if (!session.OpenForListing(setOrBackup))
        return kExitFailure;
    BackupStorage& storage = session.Storage();
    const StoredFileOpener open = [&storage, &options](const std::string&, const DirItemRecord& item, ReadResult& why) {
        auto reader = std::make_shared<StoredFileReader>();
        const ReadResult attached = reader->attach(&storage);
        if (!attached.ok()) {
            why = attached;
            return std::shared_ptr<const ByteSource>();
        }
        reader->setFileSize(item.size());
        reader->setBlockCheck(options.check);
        TaskContext quiet;
        const PageRef table = item.tableRef();
        const AllocationOutcome loaded = reader->loadItem(table.page, table.bank, false, quiet);
        if (loaded != AllocationOutcome::RecordsAvailable) {
            why = ReadResult::Failed(ReadProblem::Corrupt, "block table " + PageRefText(table) + ": " + AllocationOutcomeText(loaded));
            return std::shared_ptr<const ByteSource>();
        }
        return std::shared_ptr<const ByteSource>(std::move(reader));
    };
    return listFolder(options, setOrBackup, session.Tree(), storage, session.Result().rootUnreadable, folderPath,
                      recursive, digests, open);
}

} // namespace orvane::cli
