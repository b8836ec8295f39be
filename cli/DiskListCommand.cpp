// disk ls: a folder of a partition's file system, or its whole subtree.

#include <iostream>
#include <nlohmann/json.hpp>

#include "Commands.h"
#include "DiskSource.h"
#include "Formatting.h"
#include "ListingCsv.h"
#include "ListingExport.h"
#include "NameSanitiser.h"
#include "NodeTree.h"
#include "TextTable.h"

namespace orvane::cli {

namespace {

struct ListedNode {
    std::string path;            // relative to the listed folder
    NodeEntry entry;
};

nlohmann::json rowJson(const ListedNode& row)
{
    const NodeEntry& e = row.entry;
    return {{"path", row.path},
            {"name", e.name},
            {"nameHex", HexBytes(reinterpret_cast<const uint8_t*>(e.name.data()), e.name.size())},
            {"node", e.node},
            {"parent", e.parent},
            {"folder", e.isFolder},
            {"link", e.isLink},
            {"size", e.size},
            {"created", e.created},
            {"modified", e.modified},
            {"accessed", e.accessed},
            {"system", e.isSystem},
            {"attributes", e.attributes}};
}

void printText(const std::vector<ListedNode>& rows, bool longListing)
{
    std::vector<TextTable::Column> columns = {{"Node"}, {"Type", TextTable::Left}, {"Size"}};
    if (longListing)
        columns.insert(columns.end(), {{"Created", TextTable::Left}, {"Modified", TextTable::Left}, {"Accessed", TextTable::Left}});
    columns.push_back({"Name", TextTable::Left});
    TextTable table(columns);
    for (const ListedNode& row : rows) {
        const NodeEntry& e = row.entry;
        std::vector<std::string> cells = {std::to_string(e.node), e.isFolder ? "dir" : e.isLink ? "link" : "file", std::to_string(e.size)};
        if (longListing)
            cells.insert(cells.end(), {IsoTimeUtc(e.created), IsoTimeUtc(e.modified), IsoTimeUtc(e.accessed)});
        cells.push_back(NameSanitiser::Shown(row.path));   // no control bytes on a terminal
        table.AddRow(cells);
    }
    table.Print(std::cout);
}

// A file named on its own is listed as its one row.
bool listFile(const DiskSource& source, NodeTree& tree, const NodeTree::Found& found, std::vector<ListedNode>& rows)
{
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
    entry.name = found.path.substr(found.path.rfind('/') + 1);
    rows.push_back({entry.name, entry});
    return node.problem.ok();
}

// The same bytes as the explorer's Export Listing of the folder.
int printCsv(const DiskSource& source, NodeTree& tree, const NodeTree::Found& start, bool recursive)
{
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
    DiskSource source(options);
    PartitionNode opened;
    if (!source.Open(disk) || !OpenPartitionNode(source, disk, false, opened))
        return kExitFailure;
    NodeTree& tree = *opened.tree;
    const NodeTree::Found& start = opened.found;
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
                start.node, [&](const NodeTree::WalkItem& item) { rows.push_back({item.path, item.entry}); }, problems);
        } else {
            std::string problem;
            const auto folder = tree.Folder(start.node, problem);
            if (!folder)
                problems.push_back(problem);
            else if (!folder->problem.ok())
                problems.push_back(folder->problem.Text());
            if (folder)
                for (const NodeEntry& entry : folder->entries)
                    if (!NodeTree::IsSelfOrParent(entry))
                        rows.push_back({entry.name, entry});
            complete = problems.empty();
        }
        for (const std::string& problem : problems)
            PrintError(source.Name() + ": " + start.path + ": " + problem + "; the listing is incomplete");
    }

    if (disk.csv) {
        std::cout << ListingCsv::Header();
        for (const ListedNode& row : rows)
            std::cout << ListingCsv::Row(row.path, row.entry);
    } else if (options.json) {
        nlohmann::json out = nlohmann::json::array();
        for (const ListedNode& row : rows)
            out.push_back(rowJson(row));
        std::cout << JsonText(out) << std::endl;
    } else {
        printText(rows, disk.longListing);
    }
    return complete ? kExitOk : kExitFailure;
}

} // namespace orvane::cli
