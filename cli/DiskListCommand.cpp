// disk ls: a folder of a partition's file system, or its whole subtree; with
// --hash each file's digests, with --bodyfile a timeline in The Sleuth Kit's
// body format.

#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>

#include "BodyFile.h"
#include "Commands.h"
#include "DiskSource.h"
#include "FileDigests.h"
#include "Formatting.h"
#include "ListingCsv.h"
#include "ListingExport.h"
#include "NameSanitiser.h"
#include "NodeBytes.h"
#include "NodeHashPool.h"
#include "NodeTree.h"
#include "TextTable.h"

namespace orvane::cli {

namespace {

// One output row. digest is filled by the hash pool or marked unreadable in readRow; facts is set
// only for --bodyfile.
struct ListedNode {
    std::string path;            // relative to the listed folder
    NodeEntry entry;
    FileDigest digest;
    // A body file's facts of the node: its record without its data map; null
    // when it could not be read.
    std::shared_ptr<const NodeRecord> facts;
};

// The raw name and its bytes in hex are added beside the entry's fields, so a name that is not
// valid text can still be recovered exactly.
nlohmann::json rowJson(const ListedNode& row, const FileDigests& digests)
{
    const NodeEntry& e = row.entry;
    nlohmann::json object = NodeEntryJson(row.path, e);
    object["name"] = e.name;
    object["nameHex"] = HexBytes(reinterpret_cast<const uint8_t*>(e.name.data()), e.name.size());
    object["system"] = e.isSystem;
    object["attributes"] = e.attributes;
    digests.AddJson(object, row.digest);
    return object;
}

// Columns are Node, Type, Size, then the three times for a long listing, then the digest columns,
// with Name last. Each row's cells are appended in that same order.
void printText(const std::vector<ListedNode>& rows, bool longListing, const FileDigests& digests)
{
    std::vector<TextTable::Column> columns = {{"Node"}, {"Type", TextTable::Left}, {"Size"}};
    if (longListing)
        columns.insert(columns.end(), {{"Created", TextTable::Left}, {"Modified", TextTable::Left}, {"Accessed", TextTable::Left}});
    digests.AddColumns(columns);
    columns.push_back({"Name", TextTable::Left});
    TextTable table(columns);
    for (const ListedNode& row : rows) {
        const NodeEntry& e = row.entry;
        std::vector<std::string> cells = {std::to_string(e.node), e.isFolder ? "dir" : e.isLink ? "link" : "file", std::to_string(e.size)};
        if (longListing)
            cells.insert(cells.end(), {IsoTimeUtc(e.created), IsoTimeUtc(e.modified), IsoTimeUtc(e.accessed)});
        digests.AddCells(cells, row.digest);
        cells.push_back(NameSanitiser::Shown(row.path));   // no control bytes on a terminal
        table.AddRow(cells);
    }
    table.Print(std::cout);
}

// The path from the partition's root of a row under `start` ("/" or "/docs").
std::string rootPath(const std::string& start, const std::string& path, bool single)
{
    // Leading slashes are removed so that body-file paths are relative to the partition's root.
    std::string folder = start;
    while (!folder.empty() && folder.front() == '/')
        folder.erase(0, 1);
    // For a single file, start is already the file's own path, so its name is not added again:
    // "/docs/a.txt" gives "docs/a.txt".
    if (single)
        return folder;
    while (!folder.empty() && folder.back() == '/')
        folder.pop_back();
    // Folder "/docs/" with "x" gives "docs/x"; folder "/" gives just "x".
    return folder.empty() ? path : folder + "/" + path;
}

void printBody(const std::vector<ListedNode>& rows, const std::string& start, bool single, const std::string& prefix)
{
    const BodyFile body(prefix);
    for (const ListedNode& row : rows) {
        // An MD5 is passed only when the file was actually hashed; in every other case an empty
        // string is passed. facts is null when the record could not be read.
        const std::string& md5 = row.digest.state == FileDigest::State::Hashed ? row.digest.digests.of(DigestKind::Md5) : std::string();
        for (const std::string& line : body.Lines(rootPath(start, row.path, single), row.entry, row.facts.get(), md5))
            std::cout << line << '\n';
    }
    std::cout.flush();
}

// What a body file keeps of a record: everything but its data map and children.
std::shared_ptr<const NodeRecord> factsOf(const NodeRecord& node)
{
    // Only these fields are copied. The copy stays with its row until printing, while the full
    // record from readRow is handed to the pool or dropped.
    auto facts = std::make_shared<NodeRecord>();
    facts->isFolder = node.isFolder;
    facts->isLink = node.isLink;
    facts->nodeNumber = node.nodeNumber;
    facts->size = node.size;
    facts->linkTarget = node.linkTarget;
    facts->problem = node.problem;
    facts->timeline = node.timeline;
    return facts;
}

// Reads each row's record (on this thread: a volume is read by one thread at
// a time) and hands files to the pool, which reads their data through the
// disk on its own threads.
class RowReader {
public:
    // All four are stored as references or values; the tree, disk and digests must outlive the
    // reader.
    RowReader(NodeTree& tree, const ByteSource& disk, const FileDigests& digests, bool bodyFile)
        : tree_(tree), disk_(disk), digests_(digests), bodyFile_(bodyFile)
    {
    }

    void Read(std::vector<ListedNode>& rows)
    {
        // The pool exists only when digests were asked for. Without it, every file returns from
        // readRow before any hashing.
        std::unique_ptr<NodeHashPool> pool;
        if (digests_.active())
            pool = std::make_unique<NodeHashPool>(digests_.kinds(), [&rows](uint64_t ticket, const NodeHashPool::Outcome& outcome) {
                rows[ticket].digest.Take(outcome);
            });
        for (size_t i = 0; i < rows.size(); ++i)
            readRow(rows[i], i, pool.get());
        // Waiting first ensures every outcome has arrived before Mark settles each row's digest
        // state.
        if (pool)
            pool->Wait();
        for (ListedNode& row : rows)
            digests_.Mark(row.digest);
    }

private:
    void readRow(ListedNode& row, size_t ticket, NodeHashPool* pool)
    {
        const NodeEntry& entry = row.entry;
        // Folders are never hashed; they are read only to get body-file facts.
        if (entry.isFolder) {
            if (bodyFile_) {
                std::string problem;
                const auto folder = tree_.Folder(entry.node, problem);
                if (folder)
                    row.facts = factsOf(*folder);
            }
            return;
        }
        // The record is held in a shared_ptr so that NodeBytes can keep it alive on the pool's
        // threads.
        auto node = std::make_shared<NodeRecord>();
        const ReadResult read = tree_.Read(entry.node, *node);
        // When the read fails, facts stays null.
        if (read.ok() && bodyFile_)
            row.facts = factsOf(*node);
        // Links, whether flagged by the entry or by the record, are never hashed. Their digests
        // are left for Mark to settle.
        if (!pool || entry.isLink || node->isLink)
            return;
        // A record that cannot be read, or that carries a problem, marks the digest unreadable
        // instead of hashing partial data.
        if (!read.ok())
            return row.digest.Unreadable(read);
        if (!node->problem.ok())
            return row.digest.Unreadable(node->problem);
        pool->Submit(ticket, std::make_shared<NodeBytes>(disk_, std::move(node)));
    }

    NodeTree& tree_;
    const ByteSource& disk_;
    const FileDigests& digests_;
    bool bodyFile_;
};

// A file named on its own is listed as its one row.
bool listFile(const DiskSource& source, NodeTree& tree, const NodeTree::Found& found, std::vector<ListedNode>& rows)
{
    // The record is read for its size and times, since a node found by path or --node has no
    // folder entry to supply them.
    NodeRecord node;
    const ReadResult read = tree.Read(found.node, node);
    if (!read.ok()) {
        PrintError(source.Name() + ": " + found.path + ": cannot be read: " + read.Text());
        return false;
    }
    NodeEntry entry;
    entry.node = found.node;
    entry.isFolder = node.isFolder;
    entry.isLink = node.isLink;
    entry.size = node.size;
    entry.created = node.created;
    entry.modified = node.modified;
    entry.accessed = node.accessed;
    // The name is taken after the last slash: "/docs/a.txt" gives "a.txt". With --node the path
    // "node 12" contains no slash, so rfind plus one is 0 and the whole text is used.
    entry.name = found.path.substr(found.path.rfind('/') + 1);
    rows.push_back({entry.name, entry, {}, nullptr});
    // The row is kept even when the record has a problem, but the listing is then marked
    // incomplete.
    return node.problem.ok();
}

// The same bytes as the explorer's Export Listing of the folder.
int printCsv(const DiskSource& source, NodeTree& tree, const NodeTree::Found& start, bool recursive)
{
    // The folder's listing streams straight to standard output, with no digests or body file.
    const ExportResult result = ListingExport::Write(tree, start.node, recursive, std::cout, TaskContext::Silent());
    for (const std::string& problem : result.problems)
        PrintError(source.Name() + ": " + start.path + ": " + problem + "; the listing is incomplete");
    if (!result.writeError.empty())
        PrintError(result.writeError);
    return result.complete() ? kExitOk : kExitFailure;
}

} // namespace

int RunDiskList(const GlobalOptions& options, const DiskOptions& disk)
{
    FileDigests digests;
    // Digest options are checked before any disk is opened, so a bad --hash fails at once.
    if (!digests.Prepare(disk.hash, disk.match))
        return kExitFailure;
    DiskSource source(options);
    PartitionNode opened;
    if (!source.Open(disk) || !OpenPartitionNode(source, disk, false, opened))
        return kExitFailure;
    NodeTree& tree = *opened.tree;
    const NodeTree::Found& start = opened.found;
    // CSV of a folder goes through ListingExport. CSV of a single file falls through to ListingCsv
    // below.
    if (disk.csv && start.isFolder)
        return printCsv(source, tree, start, disk.recursive);

    std::vector<ListedNode> rows;
    bool complete = true;
    if (!start.isFolder) {
        complete = listFile(source, tree, start, rows);
    } else {
        std::vector<std::string> problems;
        if (disk.recursive) {
            complete = tree.Walk(
                start.node, [&](const NodeTree::WalkItem& item) { rows.push_back({item.path, item.entry, {}, nullptr}); }, problems);
        } else {
            std::string problem;
            const auto folder = tree.Folder(start.node, problem);
            // A folder that cannot be read, and one that was read with a problem, each add a
            // problem. Entries read from a folder with a problem are still listed.
            if (!folder)
                problems.push_back(problem);
            else if (!folder->problem.ok())
                problems.push_back(folder->problem.Text());
            if (folder)
                for (const NodeEntry& entry : folder->entries)
                    if (!NodeTree::IsSelfOrParent(entry))
                        rows.push_back({entry.name, entry, {}, nullptr});
            complete = problems.empty();
        }
        for (const std::string& problem : problems)
            PrintError(source.Name() + ": " + start.path + ": " + problem + "; the listing is incomplete");
    }

    // Records and digests are read even for an incomplete listing, so every row that was found
    // gets printed.
    RowReader(tree, opened.volume->disk(), digests, disk.bodyFile).Read(rows);
    if (disk.bodyFile) {
        printBody(rows, start.path, !start.isFolder, disk.prefix);
    } else if (disk.csv) {
        std::cout << ListingCsv::Header();
        for (const ListedNode& row : rows)
            std::cout << ListingCsv::Row(row.path, row.entry);
    } else if (options.json) {
        nlohmann::json out = nlohmann::json::array();
        for (const ListedNode& row : rows)
            out.push_back(rowJson(row, digests));
        std::cout << JsonText(out) << std::endl;
    } else {
        printText(rows, disk.longListing, digests);
    }
    int hashed = kExitOk;
    for (const ListedNode& row : rows)
        hashed = FileDigests::Worse(hashed, digests.Report(source.Name(), row.path, row.digest));
    // An incomplete listing gives 1 whatever the digests show; otherwise the worst digest report
    // across all rows decides the status.
    return !complete ? kExitFailure : hashed;
}

} // namespace orvane::cli
