#pragma once
// The folders and files a mount shows, numbered for the kernel: node 1 is the
// root, every other node is a folder or a MountedFile under one folder. Names
// are made safe and unique per folder as they are added (NameSanitiser). The
// tree is complete before the mount starts and never changes, so any number
// of threads may look it up at once.

#include <cstdint>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "MountedFile.h"
#include "NameSanitiser.h"

namespace orvane {

class MountTree {
public:
    static constexpr uint64_t kRoot = 1;

    struct Node {
        uint64_t parent = kRoot;
        std::string name;
        bool folder = false;
        MountedFile file;                          // files only
        uint64_t heldBytes = 0;                    // files only: bytes outside holes, counted once
        timespec folderTime{};                     // folders only
        std::map<std::string, uint64_t> children;  // folders only: name to node
        std::vector<uint64_t> order;               // folders only: children as added
    };

    explicit MountTree(timespec rootTime = {});

    // A folder or file named `name` (made safe and unique) under folder
    // `parent`: its node number.
    uint64_t AddFolder(uint64_t parent, const std::string& name, timespec time);
    uint64_t AddFile(uint64_t parent, const std::string& name, MountedFile file);

    // Null for a number that names no node.
    const Node* Find(uint64_t node) const;
    // The child of folder `parent` named `name`, 0 when there is none.
    uint64_t Lookup(uint64_t parent, const std::string& name) const;
    // "/disks/disk0.img": for log lines.
    std::string PathOf(uint64_t node) const;
    size_t NodeCount() const { return nodes_.size(); }

private:
    uint64_t add(uint64_t parent, const std::string& name, Node node);

    std::vector<Node> nodes_;                             // node n at n - 1
    std::map<uint64_t, NameSanitiser> sanitisers_;        // per folder
};

} // namespace orvane
