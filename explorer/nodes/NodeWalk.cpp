/*
 * Walks folders depth first through NodeTree::Folder and keeps the trail of folders from the
 * start, so each visited item carries its path and its ancestors. Run resets all state, so one
 * NodeWalk can be run again. halted latches a stop request and is checked before each folder and
 * each entry.
 */
#include "NodeWalk.h"

namespace orvane {

bool NodeWalk::Run(uint64_t folder, bool recursive, const Visitor& visit)
{
    entered_.clear();
    trail_.clear();
    problems_.clear();
    foldersRead_ = 0;
    stopped_ = ended_ = false;
    const bool complete = walkFolder(folder, "", recursive, visit, true);
    // Progress reaches 100 only when neither a stop nor the visitor cut the walk short.
    if (!stopped_ && !ended_)
        task_.Progress(100);
    return complete && !stopped_ && !ended_;
}

bool NodeWalk::halted()
{
    if (!stopped_ && task_.StopRequested())
        stopped_ = true;
    return stopped_ || ended_;
}

bool NodeWalk::walkFolder(uint64_t folder, const std::string& prefix, bool recursive, const Visitor& visit, bool top)
{
    if (halted())
        return false;
    entered_.insert(folder);
    const std::string shown = prefix.empty() ? "." : prefix;
    task_.Status("Reading " + shown);
    std::string problem;
    const auto node = tree_.Folder(folder, problem);
    if (!node) {
        problems_.push_back(shown + ": " + problem);
        return false;
    }
    ++foldersRead_;
    bool complete = node->problem.ok();
    if (!complete)
        problems_.push_back(shown + ": " + node->problem.Text());
    const std::vector<NodeEntry>& entries = node->entries;
    for (size_t i = 0; i < entries.size(); ++i) {
        const NodeEntry& entry = entries[i];
        // Progress counts the start folder's entries before the current one: entry 3 of 12 shows
        // 25.
        if (top)
            task_.Progress(int(i * 100 / entries.size()));
        if (halted())
            return false;
        if (NodeTree::IsSelfOrParent(entry))
            continue;
        const std::string path = prefix.empty() ? entry.name : prefix + "/" + entry.name;
        if (!visit(Item{entry, path, trail_})) {
            ended_ = true;
            return false;
        }
        if (!recursive || !entry.isFolder || entered_.count(entry.node) != 0)
            continue;
        // The trail holds the folders below the start, so with kMaxDepth 256 a folder reached at
        // trail size 255 is named as a problem rather than entered.
        if (trail_.size() + 1 >= size_t(NodeTree::kMaxDepth)) {
            problems_.push_back(path + ": folders nest deeper than " + std::to_string(NodeTree::kMaxDepth)
                                + "; not descended");
            complete = false;
            continue;
        }
        trail_.push_back(FolderStep{entry.node, entry.name});
        complete = walkFolder(entry.node, path, recursive, visit, false) && complete;
        trail_.pop_back();
    }
    return complete;
}

} // namespace orvane
