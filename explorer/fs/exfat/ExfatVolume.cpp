/*
 * Mounts an exFAT volume and turns node numbers into node records; readNode only works after mount
 * has read the boot region and built the FAT table. For the root, readNode lists the folder from
 * the boot region's root cluster. For any other number it has readSet decode the entry set the
 * number points at, then either lists that folder or maps that file's data. Both paths use
 * clustersOf to follow the table or take one contiguous run, and extentsOf to turn cluster runs
 * into disk sector extents. addEntries numbers each listed entry by its entry index, doubled, plus
 * one for a contiguous folder, which is the number readSet later decodes.
 */
#include "ExfatVolume.h"

#include <algorithm>

#include "ExfatFolderDecoder.h"
#include "FatFolderClusters.h"

namespace orvane {

namespace {

// The largest first LBA whose byte offset (LBA × 512) still fits in 64 bits.
constexpr uint64_t kMaxLba = UINT64_MAX / 512;
// A folder holds at most 256 MiB of entries.
constexpr uint64_t kMaxFolderBytes = 256ull << 20;

} // namespace

bool ExfatVolume::Probe(const ByteSource& disk, uint64_t partitionFirstLba)
{
    std::vector<uint8_t> sector(512);
    // The range test runs first, so the sector's byte offset is only computed for an LBA inside
    // the disk and cannot overflow.
    return partitionFirstLba < disk.size() / 512 && disk.read(partitionFirstLba * 512, sector.size(), sector.data()).ok()
           && ExfatBootRegion::LooksLikeExfat(ByteSpan(sector.data(), sector.size()));
}

ReadResult ExfatVolume::mount(uint64_t partitionFirstLba)
{
    // Any table from an earlier mount is dropped first, so a failed mount leaves no table and
    // readNode refuses the volume.
    table_.reset();
    partitionFirstLba_ = partitionFirstLba;
    // kMaxLba keeps volumeOffset() from overflowing, and the second test keeps disk_.size() -
    // volumeOffset() below from wrapping.
    if (partitionFirstLba > kMaxLba || partitionFirstLba >= disk_.size() / 512)
        return ReadResult::Failed(ReadProblem::Corrupt, "the partition starts past the end of the disk");
    ReadOutcome<ExfatBootRegion> region = ExfatBootRegion::Read(disk_, volumeOffset(), disk_.size() - volumeOffset());
    if (!region)
        return region.problem();
    // boot_ keeps the region Read returned, main or backup, which layout() and
    // bootRegionFromBackup() report.
    boot_ = region.value();
    table_.emplace(disk_, volumeOffset(), boot_.layout);
    std::string why;
    // When choose fails, the table is reset so the volume counts as unmounted, and its reason is
    // returned.
    if (!table_->choose(why)) {
        table_.reset();
        return ReadResult::Failed(ReadProblem::Unreadable, why);
    }
    return ReadResult::Ok(0);
}

ReadResult ExfatVolume::readNode(uint64_t number, NodeRecord& node)
{
    // startNode is told whether a table exists and what to say when not; on false the record's own
    // problem is returned.
    if (!startNode(node, number, partitionFirstLba_, table_.has_value(), "no exFAT file system is mounted"))
        return node.problem;
    // The root has no entry set, so it is listed through the table from the boot region's root
    // cluster, with the folder size cap as its length.
    if (number == exfat::kRootNode) {
        node.isFolder = true;
        listFolder(boot_.rootCluster, false, kMaxFolderBytes, node);
        return ReadResult::Ok(0);
    }
    ExfatEntry entry;
    const ReadResult read = readSet(number, entry);
    if (!read.ok()) {
        node.problem = read;
        return read;
    }
    // A set that decoded with a problem is still used; the problem is only noted on the node.
    if (!entry.problem.empty())
        node.problem.Note(ReadProblem::Corrupt, entry.problem);
    node.created = entry.created;
    node.modified = entry.modified;
    node.accessed = entry.accessed;
    if (entry.isFolder()) {
        node.isFolder = true;
        // The data length is capped at kMaxFolderBytes, so a damaged length cannot make listFolder
        // follow an unbounded number of clusters.
        listFolder(entry.firstCluster, entry.contiguous, std::min(entry.dataLength, kMaxFolderBytes), node);
    } else {
        readFile(entry, node);
    }
    return ReadResult::Ok(0);
}

// The set starts at the entry the number names and may go on into the
// folder's next cluster: the one after it when the folder is contiguous, else
// the one its chain names.
ReadResult ExfatVolume::readSet(uint64_t number, ExfatEntry& entry)
{
    const FatLayout& l = boot_.layout;
    const std::string named = "node " + std::to_string(number);
    // The low bit is the contiguity flag and the rest the entry index: number 2001 is entry 1000,
    // at 1000 × kSize bytes from the volume's start, in a contiguous folder.
    const uint64_t offset = (number >> 1) * exfat::entry::kSize;
    const bool contiguous = (number & 1) != 0;
    const uint64_t heapStart = l.firstDataSector * l.bytesPerSector;
    // The first test rejects a number whose offset above wrapped; the others make the offset fall
    // inside one of the heap's clusterCount clusters.
    if ((number >> 1) > UINT64_MAX / exfat::entry::kSize || offset < heapStart
        || (offset - heapStart) / l.clusterBytes() >= l.clusterCount)
        return ReadResult::Failed(ReadProblem::Corrupt, named + " lies in no folder of the volume");
    // Heap clusters are numbered from 2, so heap offset / cluster size + 2 is the cluster holding
    // the entry.
    uint32_t cluster = uint32_t((offset - heapStart) / l.clusterBytes() + 2);
    uint64_t at = offset;
    ExfatFolderDecoder decoder;
    std::vector<uint8_t> bytes;
    // A set is at most 19 entries; a cluster holds 16 at least.
    for (int hop = 0; hop < 3 && decoder.entries().empty() && !decoder.ended(); ++hop) {
        const uint64_t clusterEnd = l.clusterOffset(cluster) + l.clusterBytes();
        // Each hop reads from `at` to its cluster's end, but never more than 19 entries, the most
        // one set can take.
        bytes.resize(std::min<uint64_t>(clusterEnd - at, 19 * exfat::entry::kSize));
        const ReadResult read = disk_.read(volumeOffset() + at, bytes.size(), bytes.data());
        if (!read.ok())
            return ReadResult::Failed(read.problem, named + ": " + read.what);
        // Only the first hop must begin on a file entry; later hops carry on a set already begun.
        if (hop == 0 && (bytes[0] != exfat::entry::kFile))
            return ReadResult::Failed(ReadProblem::Corrupt, named + " is no file entry");
        decoder.feed(ByteSpan(bytes.data(), bytes.size()), at);
        // An empty decoder with no problem means the set was cut at the cluster's end, so the loop
        // moves to the folder's next cluster.
        if (!decoder.entries().empty() || !decoder.problems().empty())
            break;
        if (contiguous) {
            ++cluster;
        } else {
            std::vector<FatClusterRun> runs;
            ReadResult chained;
            // Asking the chain for two clusters from the current one puts its successor last: one
            // run of 2 when adjacent, two runs of 1 when not.
            if (table_->chain(cluster, 2, runs, chained) < 2)
                return ReadResult::Failed(ReadProblem::Corrupt, named + ": its set goes on past its folder's clusters");
            cluster = runs.back().first + runs.back().count - 1;
        }
        // Either step can leave the heap, such as a contiguous folder ending at the last cluster,
        // so the cluster is checked before its offset is taken.
        if (!l.isCluster(cluster))
            return ReadResult::Failed(ReadProblem::Corrupt, named + ": its set goes on past the volume's clusters");
        at = l.clusterOffset(cluster);
    }
    // After three hops or an ended decoder, an empty decoder means the set never completed; its
    // first problem, if any, says why.
    if (decoder.entries().empty())
        return ReadResult::Failed(ReadProblem::Corrupt, named + " is no whole entry set"
                                                            + (decoder.problems().empty() ? "" : ": " + decoder.problems().front()));
    // Only the first decoded set is kept: the one starting at the number's offset.
    entry = std::move(decoder.entries().front());
    return ReadResult::Ok(0);
}

uint64_t ExfatVolume::clustersOf(uint32_t first, bool contiguous, uint64_t clusters, std::vector<FatClusterRun>& runs,
                                 ReadResult& problem)
{
    runs.clear();
    const FatLayout& l = boot_.layout;
    if (!contiguous)
        return table_->chain(first, clusters, runs, problem);
    if (!l.isCluster(first)) {
        problem.Note(ReadProblem::Corrupt, "first cluster " + std::to_string(first) + " is not a cluster of the volume");
        return 0;
    }
    // Clusters run from 2 to clusterCount + 1, so clusterCount - (first - 2) remain: with 1000
    // clusters and first 995, 7 remain, and asking for 10 notes the overrun and returns 7.
    const uint64_t inVolume = std::min<uint64_t>(clusters, l.clusterCount - (first - 2));
    if (inVolume < clusters)
        problem.Note(ReadProblem::Corrupt, "the clusters from " + std::to_string(first) + " run past the volume's end");
    if (inVolume > 0)
        runs.push_back({first, uint32_t(inVolume)});
    return inVolume;
}

std::vector<DiskExtent> ExfatVolume::extentsOf(const std::vector<FatClusterRun>& runs) const
{
    const FatLayout& l = boot_.layout;
    std::vector<DiskExtent> extents;
    // Extents count 512-byte sectors from the disk's start, so each run's volume-relative offset
    // becomes sectors shifted by the partition's first LBA.
    const uint64_t sectorsPerCluster = l.clusterBytes() / 512;
    for (const FatClusterRun& run : runs)
        extents.push_back(DiskExtent::Data(partitionFirstLba_ + l.clusterOffset(run.first) / 512, run.count * sectorsPerCluster));
    return extents;
}

// Clusters hold the valid data; from there to the file's length it reads as
// zeros, whatever the clusters past it hold.
void ExfatVolume::readFile(const ExfatEntry& entry, NodeRecord& node)
{
    node.flags = 1;
    node.size = entry.dataLength;
    // An empty file gets no extents and its first cluster is never looked at.
    if (entry.dataLength == 0)
        return;
    const uint64_t clusterBytes = boot_.layout.clusterBytes();
    const uint64_t validSectors = (entry.validDataLength + 511) / 512;
    const uint64_t allSectors = (entry.dataLength + 511) / 512;
    // Only clusters under valid data are followed: a valid length of 5000 with 4096-byte clusters
    // gives 10 sectors, 5120 bytes, so 2 clusters; a valid length of 0 gives none.
    const uint64_t clusters = (validSectors * 512 + clusterBytes - 1) / clusterBytes;
    std::vector<FatClusterRun> runs;
    // With zero clusters clustersOf is not called, so nothing is noted about the first cluster.
    const uint64_t found = clusters == 0 ? 0 : clustersOf(entry.firstCluster, entry.contiguous, clusters, runs, node.problem);
    node.extents = extentsOf(runs);
    if (found < clusters)
        node.problem.Note(ReadProblem::Corrupt, "the clusters of \"" + entry.name + "\" hold " + std::to_string(found)
                                                    + " of its " + std::to_string(clusters));
    // The data extents end where the valid data ends, in whole sectors.
    uint64_t kept = 0;
    for (DiskExtent& extent : node.extents) {
        // Each extent is cut to what is left of validSectors, so whole mapped clusters stop at the
        // last valid sector: 10 valid sectors and one 16-sector run keep 10.
        extent.sectorCount = std::min(extent.sectorCount, validSectors - std::min(validSectors, kept));
        kept += extent.sectorCount;
    }
    // Extents cut to nothing are dropped.
    node.extents.erase(std::remove_if(node.extents.begin(), node.extents.end(),
                                      [](const DiskExtent& e) { return e.sectorCount == 0; }),
                       node.extents.end());
    // The sectors past valid data, plus any a broken chain left unmapped, become one hole: 10 kept
    // of a 20-sector file gives a 10-sector hole.
    if (kept < allSectors)
        node.extents.push_back(DiskExtent::Hole(allSectors - kept));
}

void ExfatVolume::listFolder(uint32_t first, bool contiguous, uint64_t length, NodeRecord& node)
{
    const FatLayout& l = boot_.layout;
    // At least one cluster is asked for, so a folder with length 0 still has its first cluster
    // listed; with 4096-byte clusters a length of 8192 gives 2.
    const uint64_t clusters = std::max<uint64_t>(1, (length + l.clusterBytes() - 1) / l.clusterBytes());
    std::vector<FatClusterRun> runs;
    const uint64_t found = clustersOf(first, contiguous, clusters, runs, node.problem);
    // The folder's size is what its found clusters hold, not the length asked for.
    node.size = found * l.clusterBytes();
    ExfatFolderDecoder decoder;
    // The decoder gets each cluster's bytes with their volume offset, its ended() is the stop
    // test, and unreadable clusters are noted on the node.
    ReadFolderClusters(
        disk_, volumeOffset(), l, runs, [&](ByteSpan bytes, uint64_t at) { decoder.feed(bytes, at); },
        [&] { return decoder.ended(); },
        [&](uint32_t cluster, const ReadResult& read) {
            node.problem.Note(read.problem, "folder " + std::to_string(node.nodeNumber) + ", cluster "
                                                + std::to_string(cluster) + ": " + read.what);
        });
    // Entries are numbered with this folder's contiguity, which lets readSet follow a set across a
    // cluster boundary from the number alone.
    addEntries(decoder, contiguous, node);
}

void ExfatVolume::addEntries(ExfatFolderDecoder& decoder, bool contiguous, NodeRecord& node)
{
    for (const std::string& problem : decoder.problems())
        node.problem.Note(ReadProblem::Corrupt, "folder " + std::to_string(node.nodeNumber) + ": " + problem);
    for (ExfatEntry& decoded : decoder.entries()) {
        NodeEntry entry;
        entry.isFolder = decoded.isFolder();
        entry.isSystem = (decoded.attributes & exfat::file::kSystem) != 0;
        // An entry at entry index 1000 of the volume, in a contiguous folder, becomes node 2001;
        // readSet undoes this.
        entry.node = (decoded.offset / exfat::entry::kSize) * 2 + (contiguous ? 1 : 0);
        entry.parent = node.nodeNumber;
        entry.attributes = decoded.attributes;
        entry.size = decoded.dataLength;
        entry.created = decoded.created;
        entry.modified = decoded.modified;
        entry.accessed = decoded.accessed;
        entry.name = std::move(decoded.name);
        node.entries.push_back(std::move(entry));
    }
}

} // namespace orvane
