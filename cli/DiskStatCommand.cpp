// disk stat: one node of a partition's file system as its record holds it,
// with the extents of its data (holes marked) and what reading it met.

#include <iostream>
#include <nlohmann/json.hpp>

#include "Commands.h"
#include "DiskSource.h"
#include "Formatting.h"
#include "NameSanitiser.h"
#include "NodeTree.h"

namespace orvane::cli {

namespace {

// Builds the JSON form of one node. Path and node number come from the lookup; every other field
// comes from the record that readNode filled. Each extent becomes an object with "hole" set, and a
// hole carries only its sector count because it has no place on the disk. residentBytes and
// entries are counts, not contents.
nlohmann::json nodeJson(const NodeTree::Found& found, const NodeRecord& node)
{
    nlohmann::json extents = nlohmann::json::array();
    for (const DiskExtent& e : node.extents)
        extents.push_back(e.hole ? nlohmann::json{{"hole", true}, {"sectors", e.sectorCount}}
                                 : nlohmann::json{{"hole", false}, {"firstLba", e.firstLba}, {"sectors", e.sectorCount}});
    // "problem" is null when reading the record met nothing, and otherwise the problem's text, so
    // a JSON reader can test it without parsing a message.
    return {{"path", found.path},
            {"node", found.node},
            {"recordNumber", node.nodeNumber},
            {"name", node.name},
            {"folder", node.isFolder},
            {"link", node.isLink},
            {"linkTarget", node.linkTarget},
            {"mode", node.mode},
            {"linkCount", node.linkCount},
            {"inUse", node.inUse},
            {"compressed", node.compressed},
            {"sparse", node.sparse},
            {"flags", node.flags},
            {"parent", node.parentReference},
            {"size", node.size},
            {"created", node.created},
            {"modified", node.modified},
            {"accessed", node.accessed},
            {"partitionFirstLba", node.partitionFirstLba},
            {"extents", extents},
            {"residentBytes", node.residentData.size()},
            {"entries", node.entries.size()},
            {"problem", node.problem.ok() ? nlohmann::json(nullptr) : nlohmann::json(node.problem.Text())}};
}

// Prints the text form: fixed lines first, then lines only where they apply. Names and link
// targets pass through NameSanitiser::Shown before printing, and times print as ISO UTC.
void printText(const NodeTree::Found& found, const NodeRecord& node)
{
    std::cout << "Path:        " << NameSanitiser::Shown(found.path) << "\n"
              << "Node:        " << found.node << "\n"
              << "Type:        " << (node.isFolder ? "folder" : node.isLink ? "link" : "file") << "\n"
              << "Size:        " << node.size << "\n"
              << "Created:     " << IsoTimeUtc(node.created) << "\n"
              << "Modified:    " << IsoTimeUtc(node.modified) << "\n"
              << "Accessed:    " << IsoTimeUtc(node.accessed) << "\n"
              << "Flags:       " << Hex32(uint32_t(node.flags)) << (node.inUse ? " in use" : "")
              << (node.compressed ? " compressed" : "") << (node.sparse ? " sparse" : "") << "\n";
    // A zero mode is taken as none held, so the Mode and Links lines are left out together.
    if (node.mode != 0)
        std::cout << "Mode:        " << OctalMode(node.mode) << "\n"
                  << "Links:       " << node.linkCount << "\n";
    if (node.isLink)
        std::cout << "Target:      " << NameSanitiser::Shown(node.linkTarget) << "\n";
    if (!node.name.empty())
        std::cout << "Record name: " << NameSanitiser::Shown(node.name) << "\n";
    if (node.isFolder)
        std::cout << "Entries:     " << node.entries.size() << "\n";
    if (!node.residentData.empty())
        std::cout << "Resident:    " << node.residentData.size() << " bytes held in the record itself\n";
    // The total from extentSectors() is printed beside the extent count, and each extent follows
    // on its own line; holes have no LBA.
    std::cout << "Problem:     " << (node.problem.ok() ? "none" : node.problem.Text()) << "\n"
              << "Extents:     " << node.extents.size() << " (" << node.extentSectors() << " sectors)\n";
    for (const DiskExtent& e : node.extents) {
        if (e.hole)
            std::cout << "  hole        " << e.sectorCount << " sectors\n";
        else
            std::cout << "  LBA " << e.firstLba << "  " << e.sectorCount << " sectors\n";
    }
}

} // namespace

// Opens the source, mounts the partition and finds the node with pathRequired true, so the root is
// not taken in place of a missing PATH. It then reads the node's record. A failed open or lookup
// has already printed its own error, while a failed read prints one here, and each returns
// kExitFailure.
int RunDiskStat(const GlobalOptions& options, const DiskOptions& disk)
{
    DiskSource source(options);
    PartitionNode opened;
    if (!source.Open(disk) || !OpenPartitionNode(source, disk, true, opened))
        return kExitFailure;
    const NodeTree::Found& found = opened.found;
    NodeRecord node;
    const ReadResult read = opened.volume->readNode(found.node, node);
    if (!read.ok()) {
        PrintError(source.Name() + ": " + found.path + ": node " + std::to_string(found.node) + " cannot be read: "
                   + read.Text());
        return kExitFailure;
    }
    // A record that was read but met a problem is still printed in full before the status is
    // decided.
    if (options.json)
        std::cout << JsonText(nodeJson(found, node)) << std::endl;
    else
        printText(found, node);
    // ExitStatusFor maps the record's problem: 0 when there is none, kExitIncomplete for data the
    // source does not hold, kExitDamaged for the rest.
    return ExitStatusFor(node.problem.problem);
}

} // namespace orvane::cli
