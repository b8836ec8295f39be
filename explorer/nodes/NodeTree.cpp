/*
 * Resolves slash paths from the root and walks subtrees, reading folder records through the
 * volume. Folder caches each record by node number while the total of cached entries stays within
 * kMaxCachedEntries; a folder that would pass that bound is read and returned but not kept.
 * Resolve and walkFolder both get their folders through Folder, so a path resolved after a walk,
 * or a second walk, reuses those records.
 */
#include "NodeTree.h"

#include <algorithm>

namespace orvane {

namespace {

std::vector<std::string> pathParts(const std::string& path)
{
    std::vector<std::string> parts;
    size_t start = 0;
    // The loop runs once past the last slash so that the final part is taken. Empty parts from
    // doubled, leading or trailing slashes are dropped, so "/a//b/" gives a and b, and "" gives
    // none, which is the root.
    while (start <= path.size()) {
        const size_t slash = std::min(path.find('/', start), path.size());
        if (slash > start)
            parts.push_back(path.substr(start, slash - start));
        start = slash + 1;
    }
    return parts;
}

bool sameIgnoringAsciiCase(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // Only A to Z are folded; bytes of other letters, as in UTF-8 names, must match
               // exactly.
               auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

// The entry named `name`: the exact one, or the only one that differs by case.
const NodeEntry* findEntry(const NodeRecord& folder, const std::string& name)
{
    const NodeEntry* folded = nullptr;
    int foldedMatches = 0;
    for (const NodeEntry& entry : folder.entries) {
        if (entry.name == name)
            return &entry;
        if (sameIgnoringAsciiCase(entry.name, name)) {
            folded = &entry;
            ++foldedMatches;
        }
    }
    // Two entries that differ from the name only by case make it ambiguous, so none is returned:
    // "readme" against README and Readme finds nothing.
    return foldedMatches == 1 ? folded : nullptr;
}

std::string joined(const std::string& prefix, const std::string& name)
{
    return prefix.empty() ? name : prefix + "/" + name;
}

} // namespace

std::shared_ptr<const NodeRecord> NodeTree::Folder(uint64_t number, std::string& problem)
{
    const auto cached = folders_.find(number);
    if (cached != folders_.end())
        return cached->second;
    auto node = std::make_shared<NodeRecord>();
    const ReadResult read = volume_.readNode(number, *node);
    if (!read.ok()) {
        problem = "node " + std::to_string(number) + " cannot be read: " + read.Text();
        return nullptr;
    }
    if (!node->isFolder) {
        problem = "node " + std::to_string(number) + " is not a folder";
        return nullptr;
    }
    // A folder that would push the count past the bound is returned but not cached, and is read
    // again next time. With 1999990 entries cached, a folder of 20 entries is not kept.
    if (cachedEntries_ + node->entries.size() <= kMaxCachedEntries) {
        cachedEntries_ += node->entries.size();
        folders_.emplace(number, node);
    }
    return node;
}

bool NodeTree::Resolve(const std::string& path, Found& found, std::string& error)
{
    found = Found{volume_.rootNode(), true, "/"};
    std::vector<Found> trail;          // the folders above, for ".."
    for (const std::string& part : pathParts(path)) {
        if (part == ".")
            continue;
        // ".." at the root stays at the root. It goes back through the trail rather than through
        // an entry, so it returns to the folder the path came through.
        if (part == "..") {
            if (!trail.empty()) {
                found = trail.back();
                trail.pop_back();
            }
            continue;
        }
        if (!found.isFolder) {
            error = found.path + " is a file, not a folder";
            return false;
        }
        std::string problem;
        const auto folder = Folder(found.node, problem);
        if (!folder) {
            error = found.path + ": " + problem;
            return false;
        }
        const NodeEntry* entry = findEntry(*folder, part);
        if (!entry) {
            // The error gives the path as the image spells it up to the missing part, followed by
            // that part as given.
            error = (found.path == "/" ? "" : found.path) + "/" + part + ": no such file or folder";
            return false;
        }
        trail.push_back(found);
        found = Found{entry->node, entry->isFolder, (found.path == "/" ? "" : found.path) + "/" + entry->name};
    }
    return true;
}

bool NodeTree::Walk(uint64_t folder, const Visitor& visit, std::vector<std::string>& problems)
{
    std::set<uint64_t> entered;
    return walkFolder(folder, "", 0, visit, entered, problems);
}

bool NodeTree::walkFolder(uint64_t folder, const std::string& prefix, int depth, const Visitor& visit,
                          std::set<uint64_t>& entered, std::vector<std::string>& problems)
{
    // Marked before reading, so a folder that cannot be read is not tried a second time in this
    // walk.
    entered.insert(folder);
    std::string problem;
    const auto node = Folder(folder, problem);
    const std::string shown = prefix.empty() ? "." : prefix;
    if (!node) {
        problems.push_back(shown + ": " + problem);
        return false;
    }
    bool complete = true;
    if (!node->problem.ok()) {
        problems.push_back(shown + ": " + node->problem.Text());
        complete = false;
    }
    for (const NodeEntry& entry : node->entries) {
        if (IsSelfOrParent(entry))
            continue;
        const std::string path = joined(prefix, entry.name);
        visit(WalkItem{entry, path, depth});
        // A folder already entered is still visited as an entry, but its contents are not listed
        // again.
        if (!entry.isFolder || entered.count(entry.node) != 0)
            continue;
        if (depth + 1 >= kMaxDepth) {
            problems.push_back(path + ": folders nest deeper than " + std::to_string(kMaxDepth) + "; not descended");
            complete = false;
            continue;
        }
        // The recursive call comes first, so a failure in one subfolder does not keep the others
        // from being walked.
        complete = walkFolder(entry.node, path, depth + 1, visit, entered, problems) && complete;
    }
    return complete;
}

} // namespace orvane
