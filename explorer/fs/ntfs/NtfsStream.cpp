/*
 * Turns the pieces of one non-resident attribute into disk extents counted in 512-byte sectors.
 * Pieces are sorted by first virtual cluster, each piece's run list is decoded and appended, and
 * gaps between pieces become holes. The first piece alone supplies the size, the flags and the
 * initialized size. Every fault is noted in the stream's problem, and whatever could be mapped is
 * kept.
 */
#include "NtfsStream.h"

#include <algorithm>

#include "NtfsRunList.h"

namespace orvane {

namespace {

void Append(std::vector<DiskExtent>& extents, const DiskExtent& extent)
{
    if (!extents.empty()) {
        DiskExtent& last = extents.back();
        // A hole joins a hole, and data joins data that ends exactly where it starts. For example,
        // Data(100, 8) followed by Data(108, 4) becomes Data(100, 12).
        const bool joins = last.hole ? extent.hole : !extent.hole && last.firstLba + last.sectorCount == extent.firstLba;
        if (joins) {
            last.sectorCount += extent.sectorCount;
            return;
        }
    }
    extents.push_back(extent);
}

// NTFS reads what lies past the initialized size as zeros, whatever the clusters hold.
void HolePastInitialized(std::vector<DiskExtent>& extents, uint64_t initializedSize)
{
    // The initialized size is rounded up to whole sectors. For example, 1000 bytes keep 2 sectors,
    // so a first extent Data(100, 8) becomes Data(100, 2) followed by Hole(6), and every later
    // data extent becomes a hole.
    uint64_t keep = initializedSize / 512 + (initializedSize % 512 != 0);
    std::vector<DiskExtent> result;
    for (const DiskExtent& extent : extents) {
        if (extent.hole || keep >= extent.sectorCount) {
            Append(result, extent);
            keep -= extent.hole ? std::min(keep, extent.sectorCount) : extent.sectorCount;
            continue;
        }
        if (keep > 0)
            Append(result, DiskExtent::Data(extent.firstLba, keep));
        Append(result, DiskExtent::Hole(extent.sectorCount - keep));
        keep = 0;
    }
    extents.swap(result);
}

} // namespace

NtfsStream AssembleNtfsStream(std::vector<NtfsAttribute> pieces, const NtfsGeometry& geometry)
{
    NtfsStream stream;
    std::sort(pieces.begin(), pieces.end(),
              [](const NtfsAttribute& a, const NtfsAttribute& b) { return a.firstVcn() < b.firstVcn(); });
    // No pieces yields an empty stream with no problem noted.
    if (pieces.empty())
        return stream;
    const NtfsAttribute& first = pieces.front();
    // Size and flags come only from the piece at cluster 0, so without it nothing is mapped.
    if (first.firstVcn() != 0) {
        stream.problem.Note(ReadProblem::Corrupt, "the piece holding the start of the stream is missing");
        return stream;
    }
    stream.size = first.dataSize();
    stream.compressed = first.compressed();
    stream.encrypted = first.encrypted();
    stream.sparse = first.sparse();

    const uint64_t sectorsPerCluster = geometry.sectorsPerCluster();
    uint64_t nextVcn = 0;
    for (const NtfsAttribute& piece : pieces) {
        // A piece starting inside clusters already mapped is noted and skipped whole.
        if (piece.firstVcn() < nextVcn) {
            stream.problem.Note(ReadProblem::Corrupt, "two pieces of the stream cover cluster " + std::to_string(piece.firstVcn()));
            continue;
        }
        if (piece.firstVcn() > nextVcn) {
            // The gap becomes a hole so that later clusters keep their file offsets. For example,
            // with nextVcn at 10 and a piece at 16, six clusters of holes are inserted. The gap is
            // cut at kMaxRunListClusters.
            const uint64_t missing = std::min(piece.firstVcn(), kMaxRunListClusters) - nextVcn;
            stream.problem.Note(ReadProblem::Corrupt, "no piece of the stream holds clusters " + std::to_string(nextVcn) + " to "
                                                          + std::to_string(piece.firstVcn() - 1));
            // A piece starting at or past kMaxRunListClusters, or a gap that adds nothing, ends
            // the assembly.
            if (missing == 0 || piece.firstVcn() >= kMaxRunListClusters)
                break;
            Append(stream.extents, DiskExtent::Hole(missing * sectorsPerCluster));
            nextVcn += missing;
        }
        const NtfsRunList list = DecodeNtfsRunList(piece.runList(), geometry.volumeClusters);
        // A run list stopped by a fault still contributes the runs decoded before it.
        if (!list.complete())
            stream.problem.Note(ReadProblem::Corrupt, "run list of the attribute at " + ntfs::Hex(piece.offsetInRecord()) + ": " + list.fault);
        for (const NtfsRun& run : list.runs) {
            // Capping the total at kMaxRunListClusters keeps the sector multiplication below from
            // overflowing.
            if (run.clusterCount > kMaxRunListClusters - nextVcn) {
                stream.problem.Note(ReadProblem::Corrupt, "the stream's runs cover more clusters than a volume holds");
                break;
            }
            // With 4096-byte clusters (8 sectors each), cluster 100 on a partition starting at LBA
            // 2048 maps to LBA 2848.
            const uint64_t sectors = run.clusterCount * sectorsPerCluster;
            Append(stream.extents, run.sparse ? DiskExtent::Hole(sectors)
                                              : DiskExtent::Data(geometry.partitionFirstLba + run.firstCluster * sectorsPerCluster, sectors));
            nextVcn += run.clusterCount;
        }
    }
    if (first.initializedSize() < stream.size)
        HolePastInitialized(stream.extents, first.initializedSize());
    return stream;
}

} // namespace orvane
