#pragma once
// A walk over a folder of a mounted file system that can be stopped and says
// how far it came: the search and the listing export of the explorer and of
// the command line run on it. It visits entries as NodeTree::Walk does
// (depth first in listing order, an entry before its folder's contents, "."
// and ".." neither listed nor descended), enters each folder once (a folder
// that lists an ancestor, or two entries naming one folder), and nests no
// deeper than NodeTree::kMaxDepth.
//
// The task's stop request is looked at before each folder and each entry;
// progress is the share of the start folder's own entries done.

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "NodeTree.h"
#include "TaskContext.h"

namespace orvane {

// A folder on the way from the walk's start to an entry.
struct FolderStep {
    uint64_t node = 0;
    std::string name;
};

class NodeWalk {
public:
    struct Item {
        const NodeEntry& entry;
        const std::string& path;                 // from the start folder, "a/b/c"
        const std::vector<FolderStep>& folders;  // below the start, down to the entry's own folder
    };
    // False ends the walk (the visitor has what it wants).
    using Visitor = std::function<bool(const Item&)>;

    NodeWalk(NodeTree& tree, TaskContext& task) : tree_(tree), task_(task) {}

    // Visits the entries of `folder`, and with `recursive` those of every
    // folder below it. False when anything was left out: a folder that could
    // not be read, a stop, or the visitor ending the walk.
    bool Run(uint64_t folder, bool recursive, const Visitor& visit);

    bool Stopped() const { return stopped_; }
    bool Ended() const { return ended_; }
    uint64_t FoldersRead() const { return foldersRead_; }
    const std::vector<std::string>& Problems() const { return problems_; }

private:
    bool walkFolder(uint64_t folder, const std::string& prefix, bool recursive, const Visitor& visit, bool top);
    bool halted();

    NodeTree& tree_;
    TaskContext& task_;
    std::set<uint64_t> entered_;
    std::vector<FolderStep> trail_;
    std::vector<std::string> problems_;
    uint64_t foldersRead_ = 0;
    bool stopped_ = false;
    bool ended_ = false;
};

} // namespace orvane
