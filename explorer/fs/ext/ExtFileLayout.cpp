/*
 * Builds a file's block layout in three steps, each taking the result of the one before.
 * LayOutFileBlocks turns the runs from the block map or extent tree into one gap-free sequence in
 * file order. DropRepeatedDiskBlocks then blanks runs whose disk blocks were already claimed.
 * DiskExtentsOf finally converts the block runs into sector extents on the device.
 */
#include "ExtFileLayout.h"

#include <algorithm>

namespace orvane {

std::vector<ExtBlockRun> LayOutFileBlocks(std::vector<ExtBlockRun> runs, uint64_t logicalLimit, bool& overlapped)
{
    overlapped = false;
    // A stable sort keeps runs that start at the same logical block in their given order, so the
    // earlier one is laid out and the later one is cut.
    std::stable_sort(runs.begin(), runs.end(),
                     [](const ExtBlockRun& a, const ExtBlockRun& b) { return a.logical < b.logical; });
    std::vector<ExtBlockRun> layout;
    uint64_t next = 0;   // the first logical block not laid out yet
    for (ExtBlockRun run : runs) {
        if (next >= logicalLimit)
            break;
        if (run.logical >= logicalLimit)
            break;
        // Capping count at the limit keeps the sum from growing past it. For example, logical 5,
        // count 10 and limit 8 give end = min(8, 15) = 8.
        const uint64_t end = std::min(logicalLimit, run.logical + std::min(run.count, logicalLimit));
        if (end <= next) {
            overlapped = true;
            continue;
        }
        // The front of the run overlaps blocks already laid out. For example, with next 10 and a
        // run at logical 8, physical 100, the run becomes logical 10, physical 102. A hole has no
        // disk position to shift.
        if (run.logical < next) {
            overlapped = true;
            if (!run.hole)
                run.physical += next - run.logical;
            run.logical = next;
        }
        if (run.logical > next)
            AppendBlockRun(layout, {next, 0, run.logical - next, true});
        run.count = end - run.logical;
        AppendBlockRun(layout, run);
        next = end;
    }
    if (next < logicalLimit)
        AppendBlockRun(layout, {next, 0, logicalLimit - next, true});
    return layout;
}

bool DropRepeatedDiskBlocks(std::vector<ExtBlockRun>& layout)
{
    std::vector<size_t> byDisk;
    for (size_t i = 0; i < layout.size(); ++i)
        if (!layout[i].hole)
            byDisk.push_back(i);
    // A stable sort by disk block lets a run that shares a start with another keep its file-order
    // precedence.
    std::stable_sort(byDisk.begin(), byDisk.end(),
                     [&](size_t a, size_t b) { return layout[a].physical < layout[b].physical; });
    bool dropped = false;
    uint64_t mappedEnd = 0;   // the end of the disk blocks mapped so far, in disk order
    for (size_t i : byDisk) {
        ExtBlockRun& run = layout[i];
        // Any run starting inside an earlier run becomes a hole as a whole, even if it overlaps
        // only partly. For example, runs at 100 (count 4) and 102 (count 4) leave only the first
        // mapped.
        if (run.physical < mappedEnd) {
            run.hole = true;
            dropped = true;
            continue;
        }
        // Runs are visited in disk order, and a kept run starts at or past mappedEnd, so mappedEnd
        // only grows.
        mappedEnd = run.physical + run.count;
    }
    return dropped;
}

std::vector<DiskExtent> DiskExtentsOf(const std::vector<ExtBlockRun>& layout, const ExtBlockDevice& device)
{
    std::vector<DiskExtent> extents;
    extents.reserve(layout.size());
    for (const ExtBlockRun& run : layout) {
        const uint64_t sectors = run.count * device.sectorsPerBlock();
        extents.push_back(run.hole ? DiskExtent::Hole(sectors) : DiskExtent::Data(device.lbaOf(run.physical), sectors));
    }
    return extents;
}

} // namespace orvane
