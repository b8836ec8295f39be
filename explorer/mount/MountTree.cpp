/*
 * Keeps the mount's nodes in a vector where node n sits at index n - 1, with the root made by the
 * constructor as node 1. AddFolder and AddFile fill a Node and pass it to add. add names the node
 * through its parent folder's own NameSanitiser and links it into that folder's children map and
 * order list.
 */
#include "MountTree.h"

namespace orvane {

MountTree::MountTree(timespec rootTime)
{
    Node root;
    root.folder = true;
    root.folderTime = rootTime;
    nodes_.push_back(std::move(root));
}

uint64_t MountTree::add(uint64_t parent, const std::string& name, Node node)
{
    // A parent of 0, a number past the end, or a file as parent gives 0, which names no node.
    Node* folder = parent >= 1 && parent <= nodes_.size() ? &nodes_[parent - 1] : nullptr;
    if (!folder || !folder->folder)
        return 0;
    std::string why;
    node.name = sanitisers_[parent].Sanitise(name, why);
    node.parent = parent;
    nodes_.push_back(std::move(node));
    const uint64_t number = nodes_.size();
    // The parent is looked up again because push_back may have moved every node, leaving `folder`
    // pointing at freed memory.
    Node& owner = nodes_[parent - 1];
    owner.children[nodes_.back().name] = number;
    owner.order.push_back(number);
    return number;
}

uint64_t MountTree::AddFolder(uint64_t parent, const std::string& name, timespec time)
{
    Node node;
    node.folder = true;
    node.folderTime = time;
    return add(parent, name, std::move(node));
}

uint64_t MountTree::AddFile(uint64_t parent, const std::string& name, MountedFile file)
{
    Node node;
    // heldBytes is taken before `file` is moved into the node.
    node.heldBytes = file.heldBytes();
    node.file = std::move(file);
    return add(parent, name, std::move(node));
}

const MountTree::Node* MountTree::Find(uint64_t node) const
{
    return node >= 1 && node <= nodes_.size() ? &nodes_[node - 1] : nullptr;
}

uint64_t MountTree::Lookup(uint64_t parent, const std::string& name) const
{
    const Node* folder = Find(parent);
    if (!folder || !folder->folder)
        return 0;
    const auto found = folder->children.find(name);
    return found == folder->children.end() ? 0 : found->second;
}

std::string MountTree::PathOf(uint64_t node) const
{
    std::string path;
    // Every node's parent was added before it: the walk up ends at the root.
    for (const Node* at = Find(node); at && node != kRoot; node = at->parent, at = Find(node))
        path = "/" + at->name + path;
    // An unknown node number gives "/", just as the root does.
    return path.empty() ? "/" : path;
}

} // namespace orvane
