/*
 * Runs a recursive NodeWalk from a folder and counts every entry whose name the pattern matches,
 * keeping only the first `limit` of them with their path and folder trail. The walk's folder
 * count, stop flag and problems are copied into the result, and its summary is posted as the
 * task's status.
 */
#include "NodeFinder.h"

namespace orvane {

std::string FindResult::Summary() const
{
    std::string text = std::to_string(matches) + (matches == 1 ? " match" : " matches") + " in "
                       + std::to_string(foldersSearched) + (foldersSearched == 1 ? " folder" : " folders");
    if (capped())
        text += "; the first " + std::to_string(found.size()) + " are shown";
    if (stopped)
        text += "; stopped before the search was complete";
    if (!problems.empty())
        text += "; " + std::to_string(problems.size()) + (problems.size() == 1 ? " folder" : " folders")
                + " could not be read";
    return text;
}

FindResult NodeFinder::Find(uint64_t folder, const NamePattern& pattern, TaskContext& task, size_t limit)
{
    FindResult result;
    NodeWalk walk(tree_, task);
    walk.Run(folder, true, [&](const NodeWalk::Item& item) {
        if (!pattern.Matches(item.entry.name))
            return true;
        ++result.matches;
        // A limit of 0 keeps none but still counts every match. The visitor always returns true,
        // so only a stop request ends the walk early.
        if (result.found.size() < limit)
            result.found.push_back(FoundNode{item.path, item.entry, item.folders});
        return true;
    });
    result.foldersSearched = walk.FoldersRead();
    result.stopped = walk.Stopped();
    result.problems = walk.Problems();
    task.Status(result.Summary());
    return result;
}

} // namespace orvane
