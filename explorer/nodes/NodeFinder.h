#pragma once
// Finds the files and folders below a folder whose names match a pattern
// (NamePattern: `*`, `?`, any case), on a walk that can be stopped. The
// matches kept are bounded: past the limit they are only counted, and the
// result says that the first ones are shown.
//
//   NodeFinder finder(tree);
//   const FindResult found = finder.Find(tree.rootNode(), NamePattern("*.txt"), task);
//   for (const FoundNode& hit : found.found) ... hit.path, hit.entry, hit.folders

#include <cstdint>
#include <string>
#include <vector>

#include "NamePattern.h"
#include "NodeWalk.h"

namespace orvane {

struct FoundNode {
    std::string path;                  // from the searched folder, "docs/a.txt"
    NodeEntry entry;
    std::vector<FolderStep> folders;   // below the searched folder, down to the entry's own folder
};

struct FindResult {
    std::vector<FoundNode> found;      // the first `limit` matches, in walk order
    uint64_t matches = 0;              // every match seen, also those past the limit
    uint64_t foldersSearched = 0;
    bool stopped = false;
    std::vector<std::string> problems; // folders that could not be read
    bool capped() const { return matches > found.size(); }
    // "3 found in 12 folders", with "the first 10000 of 12345 shown",
    // "stopped" and the folders that could not be read when they apply.
    std::string Summary() const;
};

class NodeFinder {
public:
    static constexpr size_t kDefaultLimit = 10000;

    explicit NodeFinder(NodeTree& tree) : tree_(tree) {}

    FindResult Find(uint64_t folder, const NamePattern& pattern, TaskContext& task, size_t limit = kDefaultLimit);

private:
    NodeTree& tree_;
};

} // namespace orvane
