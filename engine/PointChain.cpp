/*
 * Groups backup files that carry a summary into chains of restore points. Entries are bucketed by
 * backup and machine id, each bucket is sorted by point number then creation time, and the bucket
 * is cut before every full after its first entry. A ChainBuilder, fed the entries in that order,
 * adds one point per number. It records in the chain's notes every point the numbering shows to be
 * absent. Each point copies the notes made so far, along with the entries of every point up to and
 * including itself.
 */
#include "PointChain.h"

#include <algorithm>
#include <map>
#include <utility>

namespace orvane {

namespace {

using Key = std::pair<std::string, std::string>;   // backup, machine

bool isFull(const BackupSetEntry& entry)
{
    return entry.summary.pointType == BackupSummary::PointType::Full;
}

// "point 4" or "points 4-6".
std::string pointsText(uint64_t first, uint64_t last)
{
    if (first == last)
        return "point " + std::to_string(first);
    return "points " + std::to_string(first) + "-" + std::to_string(last);
}

// The clause for a run of absent points, with the verb agreeing: notAmong(2, 4) gives "points 2-4
// of this chain are not among the files".
std::string notAmong(uint64_t first, uint64_t last)
{
    return pointsText(first, last) + " of this chain " + (first == last ? "is" : "are") + " not among the files";
}

// Entries of one backup and machine, ordered: by number, then by time.
std::vector<size_t> ordered(const std::vector<BackupSetEntry>& entries, std::vector<size_t> indices)
{
    // The stable sort keeps the entries' own order for points with equal number and time, so which
    // duplicate is added later, and thus kept, follows their order in `entries`.
    std::stable_sort(indices.begin(), indices.end(), [&](size_t a, size_t b) {
        const BackupSummary& x = entries[a].summary;
        const BackupSummary& y = entries[b].summary;
        if (x.pointNumber != y.pointNumber)
            return x.pointNumber < y.pointNumber;
        return x.pointCreatedUtc < y.pointCreatedUtc;
    });
    return indices;
}

class ChainBuilder {
public:
    ChainBuilder(const std::vector<BackupSetEntry>& entries, PointChain& chain) : entries_(entries), chain_(chain) {}

    void Add(size_t index)
    {
        const BackupSetEntry& entry = entries_[index];
        const BackupSummary& s = entry.summary;
        // Only the first entry of a chain checks for a missing full and missing earlier points;
        // every later entry checks only the gap from the point before it.
        if (chain_.points.empty())
            start(entry);
        else
            gapBefore(s.pointNumber, entry);
        // A repeated number overwrites the last point instead of adding one, so the entry added
        // later replaces the earlier one and numbers stay unique within a chain.
        if (chain_.points.empty() || chain_.points.back().number != s.pointNumber)
            chain_.points.push_back({});
        RestorePoint& point = chain_.points.back();
        point.number = s.pointNumber;
        point.createdUtc = s.pointCreatedUtc;
        point.entry = index;
        if (s.partialIncrement)
            note("point " + std::to_string(s.pointNumber) + " (" + entry.name
                 + ") is a partial increment: it may not hold every block that changed");
        // Lists the entry of every point so far, oldest first, this point's own entry included.
        point.needs.clear();
        for (const RestorePoint& earlier : chain_.points)
            point.needs.push_back(earlier.entry);
        // A snapshot of the chain's notes as they stand now, so a gap found later is not charged
        // to this earlier point.
        point.missing = chain_.notes;
        // Machine name and operating system come from the first entry that gives them; the job
        // name comes from the last that does.
        if (chain_.machineName.empty())
            chain_.machineName = s.machineName;
        if (chain_.operatingSystem.empty())
            chain_.operatingSystem = s.operatingSystem;
        chain_.jobName = s.jobName.empty() ? chain_.jobName : s.jobName;
    }

private:
    void note(const std::string& text) { chain_.notes.push_back(text); }

    void start(const BackupSetEntry& entry)
    {
        chain_.backupId = entry.summary.backupId;
        chain_.objectId = entry.summary.objectId;
        if (isFull(entry))
            return;
        const uint64_t number = entry.summary.pointNumber;
        // A non-full first entry numbered 0 or 1 leaves only the full missing; numbered 5, it
        // notes point 1, then points 2-4, as absent.
        if (number <= 1) {
            note("the full backup of this chain is not among the files");
            return;
        }
        note("the full backup of this chain, point 1, is not among the files");
        if (number > 2)
            note(notAmong(2, number - 1));
    }

    void gapBefore(uint64_t number, const BackupSetEntry& entry)
    {
        const RestorePoint& last = chain_.points.back();
        if (number == last.number) {
            note("point " + std::to_string(number) + " is in two files, " + entries_[last.entry].name + " and "
                 + entry.name + "; the later one is read");
            return;
        }
        // Only a jump of more than one is a gap: after point 3, point 6 notes points 4-5, while
        // point 4 notes nothing.
        if (number > last.number + 1)
            note(notAmong(last.number + 1, number - 1));
    }

    const std::vector<BackupSetEntry>& entries_;
    PointChain& chain_;
};

} // namespace

std::vector<PointChain> PointChain::Group(const std::vector<BackupSetEntry>& entries)
{
    // The map orders the chains by backup id, then machine id; within one key, chains follow the
    // sorted points.
    std::map<Key, std::vector<size_t>> groups;
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].hasSummary)
            groups[{entries[i].summary.backupId, entries[i].summary.objectId}].push_back(i);
    std::vector<PointChain> chains;
    for (const auto& [key, indices] : groups) {
        std::vector<size_t> order = ordered(entries, indices);
        for (size_t k = 0; k < order.size();) {
            PointChain chain;
            ChainBuilder builder(entries, chain);
            // The first entry of a group starts a chain even when it is not a full, so a chain
            // whose full is absent is still listed.
            builder.Add(order[k++]);
            // A full after the first point is an active full: a new chain.
            while (k < order.size() && !isFull(entries[order[k]]))
                builder.Add(order[k++]);
            chains.push_back(std::move(chain));
        }
    }
    return chains;
}

// Numbers are unique within a chain, so the first match is the only one.
const RestorePoint* PointChain::Find(uint64_t number) const
{
    for (const RestorePoint& point : points)
        if (point.number == number)
            return &point;
    return nullptr;
}

} // namespace orvane
