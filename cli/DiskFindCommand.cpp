// disk find: the files and folders of a partition whose names match a
// pattern, with their paths from the folder searched.

#include <iostream>
#include <nlohmann/json.hpp>

#include "Commands.h"
#include "DiskSource.h"
#include "Formatting.h"
#include "NameSanitiser.h"
#include "NodeFinder.h"
#include "TextTable.h"

namespace orvane::cli {

namespace {

// Searching from the root avoids a doubled slash: start "/" with "a/b" gives "/a/b", and start
// "/docs" with "x" gives "/docs/x".
std::string pathFromRoot(const NodeTree::Found& start, const std::string& path)
{
    return (start.path == "/" ? "" : start.path) + "/" + path;
}

void printText(const NodeTree::Found& start, const FindResult& result)
{
    TextTable table({{"Node"}, {"Type", TextTable::Left}, {"Size"}, {"Modified", TextTable::Left}, {"Path", TextTable::Left}});
    for (const FoundNode& hit : result.found) {
        const NodeEntry& e = hit.entry;
        // A folder's size cell is left empty.
        table.AddRow({std::to_string(e.node), e.isFolder ? "dir" : e.isLink ? "link" : "file",
                      e.isFolder ? "" : std::to_string(e.size), IsoTimeUtc(e.modified),
                      NameSanitiser::Shown(pathFromRoot(start, hit.path))});
    }
    table.Print(std::cout);
    std::cout << result.Summary() << "\n";
}

void printJson(const NodeTree::Found& start, const FindResult& result)
{
    nlohmann::json found = nlohmann::json::array();
    for (const FoundNode& hit : result.found)
        found.push_back(NodeEntryJson(pathFromRoot(start, hit.path), hit.entry));
    // The number of matches and the number of rows placed in "found" are written as separate
    // fields.
    const nlohmann::json out = {{"found", found},
                                {"matches", result.matches},
                                {"shown", result.found.size()},
                                {"foldersSearched", result.foldersSearched},
                                {"problems", result.problems}};
    std::cout << JsonText(out) << std::endl;
}

} // namespace

int RunDiskFind(const GlobalOptions& options, const DiskOptions& disk)
{
    DiskSource source(options);
    PartitionNode opened;
    if (!source.Open(disk) || !OpenPartitionNode(source, disk, false, opened))
        return kExitFailure;
    // Only a folder can be searched; naming a file is refused before any search.
    if (!opened.found.isFolder) {
        PrintError(source.Name() + ": " + opened.found.path + " is a file, not a folder to search");
        return kExitFailure;
    }
    NodeFinder finder(*opened.tree);
    // A silent task, so the search shows no progress line.
    const FindResult result = finder.Find(opened.found.node, NamePattern(disk.name), TaskContext::Silent());
    // Problems are printed first, but the matches that were found are still printed after them.
    for (const std::string& problem : result.problems)
        PrintError(source.Name() + ": " + problem + "; the search is incomplete");
    if (options.json)
        printJson(opened.found, result);
    else
        printText(opened.found, result);
    // Any problem makes the status 1 even though the results were printed, because the search was
    // incomplete.
    return result.problems.empty() ? kExitOk : kExitFailure;
}

} // namespace orvane::cli
