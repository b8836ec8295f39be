/*
 * Mounts a FAT volume from its partition's boot sector and answers node reads from it: a number is
 * turned back into the 32-byte short entry at byte number × 32, whose file is mapped to disk
 * extents through the FatTable's chain or whose folder is listed by decoding its entries. mount
 * must succeed before readNode works; it builds the FatLayout and then the table, and a failed
 * mount leaves no table, so later reads fail. Chain faults and read errors are noted in
 * node.problem while as much as possible is still returned.
 */
#include "FatVolume.h"

#include <algorithm>
#include <array>

#include "FatFolderClusters.h"
#include "FatFolderDecoder.h"

namespace orvane {

namespace {

// The largest LBA whose byte offset, LBA × sector size, still fits in 64 bits, so volumeOffset()
// cannot overflow.
constexpr uint64_t kMaxLba = UINT64_MAX / fat::kSectorSize;

ReadResult bootSectorOf(const ByteSource& disk, uint64_t partitionFirstLba, std::array<uint8_t, fat::kSectorSize>& sector)
{
    // Comparing against whole sectors of the disk keeps the multiplication below in range and
    // makes sure the disk holds at least the partition's first sector.
    if (partitionFirstLba >= disk.size() / fat::kSectorSize)
        return ReadResult::Failed(ReadProblem::Corrupt, "the partition starts past the end of the disk");
    return disk.read(partitionFirstLba * fat::kSectorSize, sector.size(), sector.data());
}

} // namespace

bool FatVolume::Probe(const ByteSource& disk, uint64_t partitionFirstLba)
{
    std::array<uint8_t, fat::kSectorSize> sector{};
    return bootSectorOf(disk, partitionFirstLba, sector).ok()
           && FatLayout::LooksLikeFat(ByteSpan(sector.data(), sector.size()));
}

ReadResult FatVolume::mount(uint64_t partitionFirstLba)
{
    // Dropped first so that a failed mount leaves the volume unmounted and readNode refuses it.
    table_.reset();
    partitionFirstLba_ = partitionFirstLba;
    if (partitionFirstLba > kMaxLba)
        return ReadResult::Failed(ReadProblem::Corrupt, "the partition starts past what a disk can address");
    std::array<uint8_t, fat::kSectorSize> sector{};
    const ReadResult read = bootSectorOf(disk_, partitionFirstLba, sector);
    if (!read.ok())
        return ReadResult::Failed(read.problem, "cannot read the FAT boot sector: " + read.Text());
    // Cannot underflow: bootSectorOf has already checked that the partition starts inside the
    // disk.
    const uint64_t partitionBytes = disk_.size() - partitionFirstLba * fat::kSectorSize;
    ReadOutcome<FatLayout> layout = FatLayout::FromBootSector(ByteSpan(sector.data(), sector.size()), partitionBytes);
    if (!layout)
        return layout.problem();
    layout_ = layout.value();
    table_.emplace(disk_, volumeOffset(), layout_);
    std::string why;
    if (!table_->choose(why)) {
        table_.reset();
        return ReadResult::Failed(ReadProblem::Unreadable, why);
    }
    return ReadResult::Ok(0);
}

// Entries lie in the fixed root folder (FAT12 and FAT16) or in clusters.
bool FatVolume::liesInFolderArea(uint64_t volumeByte) const
{
    // The data area runs from the first data sector over clusterCount clusters; an entry there
    // must fit whole, all 32 bytes of it.
    const uint64_t dataStart = layout_.firstDataSector * layout_.bytesPerSector;
    const uint64_t dataEnd = dataStart + layout_.clusterCount * layout_.clusterBytes();
    if (volumeByte >= dataStart)
        return volumeByte + fat::entry::kSize <= dataEnd;
    // Below the data area only FAT12 and FAT16 keep entries, in the fixed root folder, which
    // starts at rootOffset().
    return layout_.width != FatLayout::Width::Fat32 && volumeByte >= layout_.rootOffset();
}

ReadResult FatVolume::readEntry(uint64_t number, FatDirectoryEntry& entry)
{
    const std::string named = "node " + std::to_string(number);
    // The first test keeps number × 32 from overflowing.
    if (number > UINT64_MAX / fat::entry::kSize || !liesInFolderArea(number * fat::entry::kSize))
        return ReadResult::Failed(ReadProblem::Corrupt, named + " lies in no folder of the volume");
    std::array<uint8_t, fat::entry::kSize> bytes{};
    const uint64_t at = number * fat::entry::kSize;
    const ReadResult read = disk_.read(volumeOffset() + at, bytes.size(), bytes.data());
    if (!read.ok())
        return ReadResult::Failed(read.problem, named + ": " + read.what);
    const ByteSpan raw(bytes.data(), bytes.size());
    const uint8_t first = raw.u8(fat::entry::kName);
    const uint8_t attributes = raw.u8(fat::entry::kAttributes);
    // Turns away the end-of-folder mark, deleted entries, long-name slots and volume labels, so a
    // number read back always names a file or folder entry.
    if (first == fat::entry::kEndOfFolder || first == fat::entry::kDeleted
        || (attributes & fat::entry::kLongNameMask) == fat::entry::kLongName
        || ((attributes & fat::entry::kVolumeLabel) && !(attributes & fat::entry::kFolder)))
        return ReadResult::Failed(ReadProblem::Corrupt, named + " is no entry of a file or folder");
    // The entry's volume offset is passed along, so the decoded entry carries the same offset that
    // maps back to this number.
    entry = FatFolderDecoder::ShortEntry(raw, at, layout_.width == FatLayout::Width::Fat32);
    return ReadResult::Ok(0);
}

ReadResult FatVolume::readNode(uint64_t number, NodeRecord& node)
{
    // Fails while no table is held, that is, before a successful mount.
    if (!startNode(node, number, partitionFirstLba_, table_.has_value(), "no FAT file system is mounted"))
        return node.problem;
    // The root has no short entry. FAT32 keeps it as a cluster chain from rootCluster, while FAT12
    // and FAT16 keep it in the fixed area.
    if (number == fat::kRootNode) {
        node.isFolder = true;
        if (layout_.width == FatLayout::Width::Fat32)
            listFolder(layout_.rootCluster, node);
        else
            listFixedRoot(node);
        return ReadResult::Ok(0);
    }
    FatDirectoryEntry entry;
    const ReadResult read = readEntry(number, entry);
    if (!read.ok()) {
        node.problem = read;
        return read;
    }
    node.created = entry.created;
    node.modified = entry.modified;
    node.accessed = entry.accessed;
    if (entry.isFolder()) {
        node.isFolder = true;
        listFolder(entry.firstCluster, node);
    } else {
        readFile(entry, node);
    }
    return ReadResult::Ok(0);
}

std::vector<DiskExtent> FatVolume::extentsOf(const std::vector<FatClusterRun>& runs) const
{
    std::vector<DiskExtent> extents;
    // For example, 4096-byte clusters give 8 sectors per cluster.
    const uint64_t sectorsPerCluster = layout_.clusterBytes() / fat::kSectorSize;
    for (const FatClusterRun& run : runs)
        extents.push_back(DiskExtent::Data(lbaOf(layout_.clusterOffset(run.first)), run.count * sectorsPerCluster));
    return extents;
}

void FatVolume::readFile(const FatDirectoryEntry& entry, NodeRecord& node)
{
    node.flags = 1;
    node.size = entry.size;
    if (entry.size == 0)
        return;
    // Rounds up. A 5000-byte file with 4096-byte clusters needs 2 clusters, and the chain is cut
    // at that many even if it runs on.
    const uint64_t clusters = (uint64_t(entry.size) + layout_.clusterBytes() - 1) / layout_.clusterBytes();
    std::vector<FatClusterRun> runs;
    const uint64_t found = table_->chain(entry.firstCluster, clusters, runs, node.problem);
    node.extents = extentsOf(runs);
    if (found < clusters) {
        node.problem.Note(ReadProblem::Corrupt, "the cluster chain of \"" + entry.name + "\" holds " + std::to_string(found)
                                                    + " of its " + std::to_string(clusters) + " clusters");
        // A hole fills the missing clusters so the extents still cover the file's size. If 1 of 2
        // clusters is found, that is 8 sectors of hole with 4096-byte clusters.
        node.extents.push_back(DiskExtent::Hole((clusters - found) * (layout_.clusterBytes() / fat::kSectorSize)));
    }
}

void FatVolume::listFolder(uint32_t firstCluster, NodeRecord& node)
{
    std::vector<FatClusterRun> runs;
    // A folder chain is bounded by the volume's cluster count, and its size is the clusters
    // actually found.
    const uint64_t clusters = table_->chain(firstCluster, layout_.clusterCount, runs, node.problem);
    node.size = clusters * layout_.clusterBytes();
    FatFolderDecoder decoder(layout_.width == FatLayout::Width::Fat32);
    // The decoder gets each cluster's bytes with their volume offset. It can be asked whether it
    // has met the folder's end, and clusters that fail to read are noted in node.problem.
    ReadFolderClusters(
        disk_, volumeOffset(), layout_, runs, [&](ByteSpan bytes, uint64_t at) { decoder.feed(bytes, at); },
        [&] { return decoder.ended(); },
        [&](uint32_t cluster, const ReadResult& read) {
            node.problem.Note(read.problem, "folder " + std::to_string(node.nodeNumber) + ", cluster "
                                                + std::to_string(cluster) + ": " + read.what);
        });
    addEntries(decoder.entries(), node);
}

void FatVolume::listFixedRoot(NodeRecord& node)
{
    // For example, 512 root entries make 16384 bytes.
    node.size = uint64_t(layout_.rootEntries) * fat::entry::kSize;
    std::vector<uint8_t> bytes(node.size);
    const ReadResult read = disk_.read(volumeOffset() + layout_.rootOffset(), bytes.size(), bytes.data());
    if (!read.ok())
        node.problem.Note(read.problem, "the root folder: " + read.what);
    // Runs even after a failed read, over whatever the buffer holds, which starts zeroed.
    FatFolderDecoder decoder(false);
    decoder.feed(ByteSpan(bytes.data(), bytes.size()), layout_.rootOffset());
    addEntries(decoder.entries(), node);
}

void FatVolume::addEntries(std::vector<FatDirectoryEntry>& entries, NodeRecord& node)
{
    for (FatDirectoryEntry& decoded : entries) {
        NodeEntry entry;
        entry.isFolder = decoded.isFolder();
        entry.isSystem = (decoded.attributes & fat::entry::kSystem) != 0;
        // Divides the offset by the entry size, the same numbering that readEntry reverses.
        entry.node = decoded.offset / fat::entry::kSize;
        entry.parent = node.nodeNumber;
        entry.attributes = decoded.attributes;
        entry.size = entry.isFolder ? 0 : decoded.size;
        entry.created = decoded.created;
        entry.modified = decoded.modified;
        entry.accessed = decoded.accessed;
        // The names are moved out, so the decoded entries are consumed.
        entry.name = std::move(decoded.name);
        node.entries.push_back(std::move(entry));
    }
}

} // namespace orvane
