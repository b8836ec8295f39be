// points: the restore points of a backup set, chain by chain, and the files
// of the set that belong to none.

#include <cerrno>
#include <cstring>
#include <iostream>
#include <nlohmann/json.hpp>

#include "BackupSet.h"
#include "Commands.h"
#include "Formatting.h"
#include "TextTable.h"
#include "UserCacheFolder.h"

namespace orvane::cli {

namespace {

// Joins entry names with ", " in the order of `entries`; an empty list gives an empty string.
std::string joinedNames(const BackupSet& set, const std::vector<size_t>& entries)
{
    std::string text;
    for (size_t entry : entries)
        text += (text.empty() ? "" : ", ") + set.Entries()[entry].name;
    return text;
}

nlohmann::json pointJson(const BackupSet& set, const RestorePoint& point)
{
    // The point's type and partial-increment flag come from the summary of the set entry that
    // holds the point.
    const BackupSetEntry& entry = set.Entries()[point.entry];
    nlohmann::json needs = nlohmann::json::array();
    // `needs` becomes the list of entry names rather than indexes, so the JSON names files the way
    // the text table does.
    for (size_t e : point.needs)
        needs.push_back(set.Entries()[e].name);
    return {{"number", point.number},
            {"type", entry.summary.PointTypeWord()},
            {"timeUtc", point.createdUtc},
            {"file", entry.name},
            {"partialIncrement", entry.summary.partialIncrement},
            {"needs", needs},
            {"missing", point.missing},
            {"complete", point.Complete()}};
}

nlohmann::json setJson(const BackupSet& set)
{
    // Each chain's notes are written under the key "missing", next to the chain's identity and its
    // points.
    nlohmann::json chains = nlohmann::json::array();
    for (const PointChain& chain : set.Chains()) {
        nlohmann::json points = nlohmann::json::array();
        for (const RestorePoint& point : chain.points)
            points.push_back(pointJson(set, point));
        chains.push_back({{"backupId", chain.backupId},
                          {"job", chain.jobName},
                          {"machineId", chain.objectId},
                          {"machine", chain.machineName},
                          {"operatingSystem", chain.operatingSystem},
                          {"missing", chain.notes},
                          {"points", points}});
    }
    nlohmann::json others = nlohmann::json::array();
    // Entries with no summary belong to no chain; each is listed with its path and the problem as
    // the reason.
    for (const BackupSetEntry& entry : set.Entries())
        if (!entry.hasSummary)
            others.push_back({{"file", entry.name}, {"path", entry.path}, {"reason", entry.problem}});
    return {{"chains", chains}, {"otherFiles", others}};
}

// `number` is the chain's 1-based position as the caller counts it; it is not stored in the chain.
void printChain(const BackupSet& set, const PointChain& chain, size_t number)
{
    std::cout << "Chain " << number << ": job \"" << chain.jobName << "\", machine " << chain.machineName;
    // The operating system is shown in brackets only when it is known.
    if (!chain.operatingSystem.empty())
        std::cout << " (" << chain.operatingSystem << ")";
    std::cout << "\n  backup " << chain.backupId << ", machine id " << chain.objectId << "\n";
    for (const std::string& note : chain.notes)
        std::cout << "  missing: " << note << "\n";
    TextTable table({{"Point"}, {"Type", TextTable::Left}, {"Time (UTC)", TextTable::Left}, {"File", TextTable::Left},
                     {"Needs", TextTable::Left}});
    for (const RestorePoint& point : chain.points) {
        const BackupSetEntry& entry = set.Entries()[point.entry];
        // A point that is not complete gets " (incomplete)" after its needs: needing a.vbk and
        // b.vib gives "a.vbk, b.vib (incomplete)".
        table.AddRow({std::to_string(point.number), entry.summary.PointTypeText(), point.createdUtc, entry.name,
                      joinedNames(set, point.needs) + (point.Complete() ? "" : " (incomplete)")});
    }
    table.Print(std::cout);
}

} // namespace

int RunPoints(const GlobalOptions& options, const std::vector<std::string>& paths)
{
    // The set is read through the work folder, so that folder must exist first.
    if (!UserCacheFolder::Make(options.workDir)) {
        PrintError("cannot use work folder location " + options.workDir + ": " + std::strerror(errno));
        return kExitFailure;
    }
    BackupSet set(options.workDir);
    std::string error;
    if (!set.Load(paths, error)) {
        PrintError(error);
        return kExitFailure;
    }
    if (options.json) {
        std::cout << JsonText(setJson(set)) << std::endl;
    } else {
        for (size_t i = 0; i < set.Chains().size(); ++i) {
            // A blank line goes between chains, never before the first.
            if (i > 0)
                std::cout << "\n";
            printChain(set, set.Chains()[i], i + 1);
        }
        bool heading = false;
        for (const BackupSetEntry& entry : set.Entries()) {
            if (entry.hasSummary)
                continue;
            // The heading appears once, before the first file outside every chain, with a blank
            // line before it only if chains were printed; when every entry has a summary, nothing
            // is printed.
            if (!heading)
                std::cout << (set.Chains().empty() ? "" : "\n") << "Files that are in no chain:\n";
            heading = true;
            std::cout << "  " << entry.name << ": " << entry.problem << "\n";
        }
    }
    // The listing is the answer; a set without any point is nothing to read.
    return set.Chains().empty() ? kExitFailure : kExitOk;
}

} // namespace orvane::cli
