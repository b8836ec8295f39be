/*
 * Walks a volume's node tree from one node and reads every sector of each file's extents, to find
 * which files can no longer be read whole. FileChecker holds the running totals, the set of
 * folders already visited and one 4 KiB read buffer, and CheckFiles drives it once and returns its
 * totals. Each unreadable extent counts one error and is reported through the chainError callback.
 * A stop request ends the walk early, with the totals counted so far.
 */
#include "FileCheck.h"

#include <algorithm>
#include <array>
#include <unordered_set>

namespace orvane {

namespace {

constexpr uint64_t kSector = 512;
constexpr uint64_t kPiece = 4096;
// Folders nest a few dozen levels in real file systems; deeper is a loop the node numbers hide.
constexpr int kMaxDepth = 256;

class FileChecker {
public:
    FileChecker(PartitionVolume& volume, TaskContext& task, const FileCheckReport& report)
        : volume_(volume), task_(task), report_(report)
    {
    }

    // A folder starts the walk at depth 0 and a file is checked under its own name; a node that
    // cannot be read leaves every total at zero.
    void CheckNode(uint64_t number)
    {
        NodeRecord node;
        if (!volume_.readNode(number, node).ok())
            return;
        if (node.isFolder)
            checkFolder(number, node, 0);
        else
            checkFile(node.name, node);
    }

    const FileCheckTotals& Totals() const { return totals_; }

private:
    // Latches: once a stop request is seen, the task is not asked again and every later call
    // returns true.
    bool stopping()
    {
        if (!totals_.stopped && task_.StopRequested())
            totals_.stopped = true;
        return totals_.stopped;
    }

    void checkFolder(uint64_t number, const NodeRecord& folder, int depth)
    {
        // A folder met twice, through a loop or a second link, is counted and walked only once;
        // the depth bound catches chains whose node numbers all differ.
        if (!visited_.insert(number).second || depth >= kMaxDepth)
            return;
        ++totals_.folders;
        for (const NodeEntry& entry : folder.entries) {
            if (stopping())
                return;
            if (entry.name == "." || entry.name == "..")
                continue;
            NodeRecord child;
            if (!volume_.readNode(entry.node, child).ok())
                continue;   // a node that cannot be read is skipped
            if (child.isFolder)
                checkFolder(entry.node, child, depth + 1);
            else if (!child.isLink)   // a link's target names a file, it holds none
                checkFile(entry.name, child);
        }
    }

    void checkFile(const std::string& name, const NodeRecord& file)
    {
        const std::string shown = name.empty() ? file.name : name;
        if (report_.currentFile)
            report_.currentFile("Checking File: " + shown + " " + std::to_string(file.size));
        task_.Status("Checking " + shown + " " + std::to_string(file.size) + " bytes");
        // An empty file is not counted among the files and reads nothing.
        if (file.size == 0) {
            task_.Progress(100);
            return;
        }
        ++totals_.files;
        uint64_t done = 0;
        for (const DiskExtent& extent : file.extents) {
            // A hole holds no sectors of its own: nothing to read, nothing missing.
            if (extent.hole) {
                // A hole still advances the progress count, so the share shown stays in step with
                // the file's length.
                done += extent.sectorCount * kSector;
                continue;
            }
            if (!readExtent(shown, extent, file.size, done))
                return;
        }
        task_.Progress(100);
    }

    // False when a stop request ended the read.
    bool readExtent(const std::string& name, const DiskExtent& extent, uint64_t size, uint64_t& done)
    {
        // Sector numbers come from the image: one that no byte offset can hold is past any disk.
        constexpr uint64_t kMaxSectors = UINT64_MAX / kSector;
        // The bound ensures (firstLba + sectorCount) × 512 cannot wrap. Such an extent counts one
        // error, and the file's remaining extents are still read.
        if (extent.firstLba > kMaxSectors || extent.sectorCount > kMaxSectors - extent.firstLba) {
            ++totals_.errors;
            if (report_.chainError)
                report_.chainError("CHAIN ERROR :" + name);
            return true;
        }
        const uint64_t first = extent.firstLba * kSector;
        const uint64_t length = extent.sectorCount * kSector;
        for (uint64_t at = 0; at < length; at += kPiece) {
            if (stopping())
                return false;
            // The last piece may be short: a 20-sector extent (10240 bytes) reads 4096, 4096, then
            // 2048.
            const uint64_t piece = std::min(kPiece, length - at);
            const ReadResult read = volume_.disk().read(first + at, piece, buffer_.data());
            if (!read.ok()) {
                ++totals_.errors;
                if (report_.chainError)
                    report_.chainError("CHAIN ERROR :" + name);
                // A failed read counts one error for the whole extent and skips its remaining
                // pieces, moving on to the next extent.
                done += length - at;
                return true;
            }
            totals_.readBytes += piece;
            done += piece;
            // Capped at 100, because sector-rounded extents can hold more bytes than the file's
            // size.
            task_.Progress(int(std::min(100.0, double(done) * 100.0 / double(size))));
        }
        return true;
    }

    PartitionVolume& volume_;
    TaskContext& task_;
    const FileCheckReport& report_;
    FileCheckTotals totals_;
    std::unordered_set<uint64_t> visited_;
    std::array<uint8_t, kPiece> buffer_{};
};

} // namespace

FileCheckTotals CheckFiles(PartitionVolume& volume, uint64_t node, TaskContext& task, const FileCheckReport& report)
{
    task.Status("Checking Files ...");
    FileChecker checker(volume, task, report);
    checker.CheckNode(node);
    task.Status("Completed.");
    task.Progress(100);
    return checker.Totals();
}

std::string FileCheckReportText(const FileCheckTotals& totals)
{
    return "Check Completed.\nFiles: " + std::to_string(totals.files) + "\nFolders: " + std::to_string(totals.folders)
        + "\nBytes Read: " + std::to_string(totals.readBytes) + "\nDetected Errors: " + std::to_string(totals.errors);
}

} // namespace orvane
