#pragma once
// The folder tree of a mounted file system: finding a node by its path from
// the root, and walking a folder's subtree. Folders are read once and kept
// (up to a bound on the entries held), so a second walk over the same tree,
// or a path resolved inside it, reads nothing again.
//
// A walk descends into each folder once: "." and ".." are never descended,
// nor a folder already entered (a folder that lists an ancestor, or two
// entries naming one folder), and nesting is bounded.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "FileSystemVolume.h"

namespace orvane {

class NodeTree {
public:
    static constexpr int kMaxDepth = 256;
    static constexpr uint64_t kMaxCachedEntries = 2000000;

    // The node a path names: the root has no entry of its own.
    struct Found {
        uint64_t node = 0;
        bool isFolder = true;
        std::string path;              // as the image spells it, "/" for the root
    };

    struct WalkItem {
        const NodeEntry& entry;
        std::string path;              // relative to the walk's start, "a/b/c"
        int depth;                     // 0 for the start folder's own entries
    };
    using Visitor = std::function<void(const WalkItem&)>;

    explicit NodeTree(FileSystemVolume& volume) : volume_(volume) {}

    // A folder's record, read once: null with `problem` when it cannot be read
    // (a failed read, or a record that is no folder). A folder that reads
    // with a problem of its data is returned with the problem in it.
    std::shared_ptr<const NodeRecord> Folder(uint64_t number, std::string& problem);
    // Any node, read afresh (a file's record is needed once).
    ReadResult Read(uint64_t number, NodeRecord& node) { return volume_.readNode(number, node); }

    // A slash-separated path from the root ("" and "/" are the root); names
    // match exactly, or else when they differ only by ASCII case and one entry
    // does. False with `error` naming the first part not found.
    bool Resolve(const std::string& path, Found& found, std::string& error);

    // Calls `visit` for every entry under `folder`, depth first in listing
    // order, an entry before its folder's contents; "." and ".." are not
    // listed. Folders that cannot be read are named in `problems`;
    // the walk goes on with the rest. False when any part was left out.
    bool Walk(uint64_t folder, const Visitor& visit, std::vector<std::string>& problems);

    // A folder's links to itself and its parent, "." and "..": never listed
    // by a walk nor descended. A file of such a name is a name like any other.
    static bool IsSelfOrParent(const NodeEntry& entry)
    {
        return entry.isFolder && (entry.name == "." || entry.name == "..");
    }

    uint64_t rootNode() const { return volume_.rootNode(); }

private:
    bool walkFolder(uint64_t folder, const std::string& prefix, int depth, const Visitor& visit,
                    std::set<uint64_t>& entered, std::vector<std::string>& problems);

    FileSystemVolume& volume_;
    std::map<uint64_t, std::shared_ptr<const NodeRecord>> folders_;
    uint64_t cachedEntries_ = 0;
};

} // namespace orvane
