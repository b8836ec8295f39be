/*
 * Mounts an XFS file system at a partition's first sector and turns its inodes into NodeRecords.
 * mount reads the superblock twice, first one disk sector to learn the sector size and then the
 * whole sector. checkSuperblock validates that sector, fills geometry_ and only then creates
 * device_, which every later read goes through; refuse clears device_, so a failed mount leaves no
 * device behind. readNode reads an inode through a one-block cache, copies its metadata and
 * dispatches by type to readFile, listFolder or readLink. Those map fork blocks with forkBlocks
 * and note problems on the node instead of failing it.
 */
#include "XfsVolume.h"

#include <algorithm>
#include <cstdio>

#include "DiskSector.h"
#include "ExtFileLayout.h"
#include "XfsChecksum.h"
#include "XfsForkMap.h"
#include "XfsFormat.h"
#include "XfsSuperblockView.h"

namespace orvane {

namespace {

// The largest sector number whose byte offset (times kDiskSectorSize) still fits in 64 bits; LBA
// bounds below stay under it so offset products cannot wrap.
constexpr uint64_t kMaxLba = UINT64_MAX / kDiskSectorSize;
constexpr uint64_t kMaxLogicalBlocks = uint64_t(1) << 54;   // file offsets in extents are 54 bits
constexpr uint64_t kFolderReadBytes = 1 << 20;               // folder blocks are read up to this much at a time
// Size bounds the superblock's values must fall within; the inode minimum is the size XfsInodeView
// expects its callers to guarantee.
constexpr uint32_t kMinInodeSize = 256;
constexpr uint32_t kMaxInodeSize = 2048;
constexpr uint32_t kMaxSectorSize = 32768;

bool isPowerOfTwo(uint64_t value) { return value != 0 && (value & (value - 1)) == 0; }

std::string hex(uint64_t value)
{
    // Room for "0x", sixteen hex digits and the terminator, the most a 64-bit value needs.
    char text[24];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
    return text;
}

std::string inodeText(uint64_t number) { return "inode " + std::to_string(number); }

} // namespace

// Only the four magic bytes at the partition's first sector are compared; a start at or past the
// disk's last whole sector fails before any read.
bool XfsVolume::Probe(const ByteSource& disk, uint64_t partitionFirstLba)
{
    const uint64_t sectors = disk.size() / kDiskSectorSize;
    if (partitionFirstLba >= sectors)
        return false;
    uint8_t magic[4] = {};
    if (!disk.read(partitionFirstLba * kDiskSectorSize, sizeof magic, magic).ok())
        return false;
    return ByteSpan(magic, sizeof magic).u32be(0) == xfs::superblock::kMagicValue;
}

// Every mount failure passes through here, so device_ is dropped and readNode then reports that
// nothing is mounted instead of reading with stale geometry.
ReadResult XfsVolume::refuse(ReadProblem kind, const std::string& why)
{
    device_.reset();
    return ReadResult::Failed(kind, why);
}

ReadResult XfsVolume::mount(uint64_t partitionFirstLba)
{
    // State from any earlier mount is cleared first, including the cached inode block, so a block
    // cached for another file system is never served.
    inodeBlock_.reset();
    device_.reset();
    geometry_ = XfsGeometry{};
    partitionFirstLba_ = partitionFirstLba;
    // The superblock read may reach kMaxSectorSize bytes past the start, so the start is bounded
    // to keep that whole read's byte offset below 2^64.
    if (partitionFirstLba > kMaxLba - kMaxSectorSize / kDiskSectorSize)
        return refuse(ReadProblem::Corrupt, "the partition starts past what a disk can address");
    // One disk sector is enough to hold the magic and the sector size fields, which must be read
    // before the full sector size is known.
    std::vector<uint8_t> bytes(kDiskSectorSize);
    ReadResult read = disk_.read(partitionFirstLba * kDiskSectorSize, bytes.size(), bytes.data());
    if (!read.ok())
        return refuse(ReadProblem::Unreadable, "cannot read the superblock: " + read.Text());
    const XfsSuperblockView first(ByteSpan(bytes.data(), bytes.size()));
    if (first.magic() != xfs::superblock::kMagicValue)
        return refuse(ReadProblem::Corrupt, "no XFS superblock: magic " + hex(first.magic()) + " where 0x58465342 belongs");
    const uint32_t sectorSize = first.sectorSize();
    // The size must equal 1 << sectorLog, with the log clamped to 31 so a corrupt log cannot
    // overshift; e.g. log 9 gives 512, so a stored 4096 with log 9 is refused.
    if (sectorSize < kDiskSectorSize || sectorSize > kMaxSectorSize || !isPowerOfTwo(sectorSize)
        || sectorSize != (1u << std::min<unsigned>(first.sectorLog(), 31)))
        return refuse(ReadProblem::Corrupt, "sector size " + std::to_string(sectorSize) + " is not one XFS uses");
    // Reread at the full sector size, because the version 5 checksum in checkSuperblock is
    // computed over all the bytes passed in, here the whole sector.
    bytes.resize(sectorSize);
    read = disk_.read(partitionFirstLba * kDiskSectorSize, bytes.size(), bytes.data());
    if (!read.ok())
        return refuse(ReadProblem::Unreadable, "cannot read the superblock: " + read.Text());
    return checkSuperblock(ByteSpan(bytes.data(), bytes.size()));
}

ReadResult XfsVolume::checkSuperblock(ByteSpan bytes)
{
    using namespace xfs::superblock;
    const XfsSuperblockView sb(bytes);
    // The version is checked first, since the checksum, folder-format and feature tests that
    // follow differ between 4 and 5.
    if (sb.version() != kVersion4 && sb.version() != kVersion5)
        return refuse(ReadProblem::Unsupported, "XFS version " + std::to_string(sb.version()) + " is not read (only 4 and 5)");
    if (sb.isVersion5() && !XfsChecksumMatches(bytes, kCrc))
        return refuse(ReadProblem::Corrupt, "the superblock fails its checksum");
    if (!sb.isVersion5() && (sb.versionWord() & kVersionDirV2) == 0)
        return refuse(ReadProblem::Unsupported, "the file system keeps version 1 folders, which this reader does not read");
    // Any incompatible bit outside the understood set refuses the mount, since such features
    // change on-disk structures this reader decodes.
    if (sb.isVersion5() && (sb.featuresIncompat() & ~kIncompatUnderstood) != 0)
        return refuse(ReadProblem::Unsupported, "the file system uses incompatible features "
                                                    + hex(sb.featuresIncompat() & ~kIncompatUnderstood)
                                                    + " that this reader does not know");
    if (sb.realtimeBlocks() != 0 || sb.realtimeExtents() != 0)
        return refuse(ReadProblem::Unsupported, "the file system has a realtime device, which this reader does not read");
    if (sb.inProgress() != 0)
        return refuse(ReadProblem::Corrupt, "the file system was left half made (its superblock says mkfs is in progress)");
    const uint32_t blockSize = sb.blockSize();
    if (blockSize < kMinBlockSize || blockSize > kMaxBlockSize || blockSize != (1u << std::min<unsigned>(sb.blockLog(), 31)))
        return refuse(ReadProblem::Corrupt, "block size " + std::to_string(blockSize) + " is not one XFS uses");
    const uint32_t inodeSize = sb.inodeSize();
    if (inodeSize < kMinInodeSize || inodeSize > kMaxInodeSize || inodeSize > blockSize
        || inodeSize != (1u << std::min<unsigned>(sb.inodeLog(), 31)))
        return refuse(ReadProblem::Corrupt, "inode size " + std::to_string(inodeSize) + " is out of range");
    // The count and its log must both agree, since inodePlace splits inode numbers with the log;
    // e.g. 4096-byte blocks with 512-byte inodes need 8 and log 3.
    if (sb.inodesPerBlock() != blockSize / inodeSize || sb.inodesPerBlock() != (1u << std::min<unsigned>(sb.inodesPerBlockLog(), 31)))
        return refuse(ReadProblem::Corrupt, "the superblock's inodes per block disagree with its block and inode sizes");
    // A log above 31 is refused so later shifts by it stay defined, and agBlocks must fit in that
    // many bits or the in-group part of a split number could not name every block.
    if (sb.agCount() == 0 || sb.agBlocks() == 0 || sb.agBlocksLog() > 31 || sb.agBlocks() > (uint64_t(1) << sb.agBlocksLog()))
        return refuse(ReadProblem::Corrupt, "the superblock's allocation groups are out of range ("
                                                + std::to_string(sb.agCount()) + " of " + std::to_string(sb.agBlocks()) + " blocks)");
    const uint64_t dataBlocks = sb.dataBlocks();
    if (dataBlocks == 0 || dataBlocks > uint64_t(sb.agCount()) * sb.agBlocks())
        return refuse(ReadProblem::Corrupt, "the superblock counts " + std::to_string(dataBlocks)
                                                + " blocks, more than its allocation groups hold");
    // The log is capped before the shift, and the shift is done in 64 bits, so the folder block
    // size compared is exact.
    if (sb.dirBlockLog() > 16 || (uint64_t(blockSize) << sb.dirBlockLog()) > kMaxDirBlockSize)
        return refuse(ReadProblem::Corrupt, "folder block size " + std::to_string(blockSize) + " << "
                                                + std::to_string(sb.dirBlockLog()) + " is out of range");
    const uint64_t sectorsPerBlock = blockSize / kDiskSectorSize;
    // Keeps the sector number of the last block, the partition start plus dataBlocks times sectors
    // per block, within kMaxLba; dividing rather than multiplying keeps the test itself from
    // overflowing.
    if (dataBlocks > (kMaxLba - partitionFirstLba_) / sectorsPerBlock)
        return refuse(ReadProblem::Corrupt, "the file system's " + std::to_string(dataBlocks) + " blocks reach past what a disk can address");

    geometry_.blockSize = blockSize;
    geometry_.dirBlockSize = blockSize << sb.dirBlockLog();
    geometry_.inodeSize = inodeSize;
    geometry_.agBlocks = sb.agBlocks();
    geometry_.agCount = sb.agCount();
    geometry_.dataBlocks = dataBlocks;
    geometry_.agBlocksLog = sb.agBlocksLog();
    geometry_.inodesPerBlockLog = sb.inodesPerBlockLog();
    geometry_.version5 = sb.isVersion5();
    geometry_.fileTypes = sb.hasFileTypes();
    rootInode_ = sb.rootInode();
    uint64_t block = 0;
    uint64_t offset = 0;
    // Geometry is filled before this test because inodePlace reads it; the root must name a real
    // inode slot before the mount succeeds.
    if (!geometry_.inodePlace(rootInode_, block, offset))
        return refuse(ReadProblem::Corrupt, "the root folder's inode " + std::to_string(rootInode_) + " lies past the file system");
    // device_ is created only after every check passes, and readNode treats its presence as the
    // sign of a mounted volume.
    device_.emplace(disk_, partitionFirstLba_, blockSize, dataBlocks);
    return ReadResult::Ok(0);
}

ReadResult XfsVolume::readInode(uint64_t number, std::vector<uint8_t>& inode)
{
    // The buffer is sized and zeroed first, so even on failure the caller holds inodeSize zero
    // bytes that an inode view can read.
    inode.assign(geometry_.inodeSize, 0);
    uint64_t block = 0;
    uint64_t offset = 0;
    // inodePlace rejects numbers outside the groups or past dataBlocks and guarantees the inode
    // ends inside its block, so the copy below stays in bounds.
    if (!geometry_.inodePlace(number, block, offset) || !device_->holds(block, 1))
        return ReadResult::Failed(ReadProblem::Corrupt, inodeText(number) + " is out of range (it names no place in the file system)");
    // One block is cached, so inodes sharing a block cost one read. The read's result is cached
    // too, so a failing block is reported again without a reread until another block is requested.
    if (!inodeBlock_ || inodeBlock_->number != block) {
        inodeBlock_ = CachedBlock{block, std::vector<uint8_t>(geometry_.blockSize), ReadResult::Ok(0)};
        inodeBlock_->read = device_->readBlocks(block, 1, inodeBlock_->bytes.data());
    }
    if (!inodeBlock_->read.ok())
        return ReadResult::Failed(inodeBlock_->read.problem, inodeText(number) + ": " + inodeBlock_->read.what);
    std::copy_n(inodeBlock_->bytes.begin() + long(offset), geometry_.inodeSize, inode.begin());
    const XfsInodeView view(ByteSpan(inode.data(), inode.size()));
    const std::string where = inodeText(number) + " (block " + std::to_string(block) + ")";
    if (view.magic() != xfs::inode::kMagicValue)
        return ReadResult::Failed(ReadProblem::Corrupt, where + " lacks the inode magic");
    // Version 5 file systems hold only version 3 inodes; version 4 ones hold version 1 or 2.
    if (geometry_.version5 ? view.version() != 3 : view.version() < 1 || view.version() > 2)
        return ReadResult::Failed(ReadProblem::Corrupt, where + " has inode version " + std::to_string(view.version()));
    if (geometry_.version5) {
        if (!XfsChecksumMatches(ByteSpan(inode.data(), inode.size()), xfs::inode::kCrc))
            return ReadResult::Failed(ReadProblem::Corrupt, where + " fails its checksum");
        // A version 3 inode records its own number; a mismatch means the slot holds an inode other
        // than the one asked for.
        if (view.ownNumber() != number)
            return ReadResult::Failed(ReadProblem::Corrupt, where + " holds inode " + std::to_string(view.ownNumber()));
    }
    return ReadResult::Ok(inode.size());
}

ReadResult XfsVolume::readNode(uint64_t number, NodeRecord& node)
{
    if (!startNode(node, number, partitionFirstLba_, device_.has_value(), "no XFS file system is mounted"))
        return node.problem;
    std::vector<uint8_t> bytes;
    const ReadResult read = readInode(number, bytes);
    if (!read.ok()) {
        node.problem = read;
        return read;
    }
    const XfsInodeView inode(ByteSpan(bytes.data(), bytes.size()));
    node.mode = inode.mode();
    node.linkCount = inode.linkCount();
    node.created = inode.created();
    node.modified = inode.modified();
    node.accessed = inode.accessed();
    node.timeline.known = true;
    node.timeline.mode = inode.mode();
    node.timeline.uid = inode.uid();
    node.timeline.gid = inode.gid();
    // Pre-version-3 inodes store no creation time, so the timeline gets zero there while
    // node.created falls back to the change time.
    node.timeline.times = {inode.accessed(), inode.modified(), inode.changed(), inode.isV3() ? inode.created() : 0};
    // Other types, such as devices, keep only the metadata above. Content problems are noted on
    // node.problem, so the call returns Ok once the inode itself was read.
    if (inode.isRegularFile())
        readFile(inode, number, node);
    else if (inode.isDirectory())
        listFolder(inode, number, node);
    else if (inode.isSymlink())
        readLink(inode, number, node);
    return ReadResult::Ok(0);
}

uint64_t XfsVolume::blocksFor(uint64_t size) const
{
    // Ceiling division: e.g. 10000 bytes in 4096-byte blocks gives 2 + 1 = 3 blocks. The cap keeps
    // a corrupt size from asking for more blocks than an extent offset can address.
    const uint64_t blocks = size / geometry_.blockSize + (size % geometry_.blockSize != 0 ? 1 : 0);
    return std::min(blocks, kMaxLogicalBlocks);
}

// The fork's blocks below `limit` in file order, holes included.
std::vector<ExtBlockRun> XfsVolume::forkBlocks(const XfsInodeView& inode, uint64_t number, uint64_t limit, ReadResult& problem)
{
    std::vector<ExtBlockRun> runs;
    // A failed walk is noted, but its runs are still laid out, so whatever blocks were mapped are
    // kept.
    const ReadResult walked = XfsForkMap(*device_, geometry_, number, limit).collect(inode, runs);
    if (!walked.ok())
        problem.Note(walked.problem, walked.what);
    bool overlapped = false;
    std::vector<ExtBlockRun> layout = LayOutFileBlocks(std::move(runs), limit, overlapped);
    if (overlapped)
        problem.Note(ReadProblem::Corrupt, inodeText(number) + ": its extents overlap");
    return layout;
}

void XfsVolume::readFile(const XfsInodeView& inode, uint64_t number, NodeRecord& node)
{
    node.flags = 1;
    node.size = inode.size();
    // Realtime data lies on a device the mount refuses, so such a file gets no extents.
    if (inode.isRealtime()) {
        node.problem.Note(ReadProblem::Unsupported, inodeText(number) + " keeps its data on the realtime device");
        return;
    }
    // Local-format data lives in the inode's data fork; a size larger than the fork is noted and
    // clamped, so the copy stays within the inode.
    if (inode.format() == xfs::inode::kFormatLocal) {
        const ByteSpan fork = inode.dataFork();
        if (node.size > fork.size()) {
            node.problem.Note(ReadProblem::Corrupt, inodeText(number) + " claims " + std::to_string(node.size)
                                                        + " bytes inside the inode, more than it holds");
            node.size = fork.size();
        }
        node.residentData.assign(fork.data(), fork.data() + node.size);
        return;
    }
    // Only blocks covering the file's size are mapped, so extents past its end are not listed.
    node.extents = DiskExtentsOf(forkBlocks(inode, number, blocksFor(node.size), node.problem), *device_);
}

void XfsVolume::readLink(const XfsInodeView& inode, uint64_t number, NodeRecord& node)
{
    node.isLink = true;
    node.size = inode.size();
    // Zero-length and over-long targets are refused before any read, which also bounds how much
    // the remote read gathers.
    if (node.size == 0 || node.size > xfs::symlink::kMaxTarget) {
        node.problem.Note(ReadProblem::Corrupt, inodeText(number) + ": a link target of " + std::to_string(node.size) + " bytes");
        return;
    }
    if (inode.format() != xfs::inode::kFormatLocal)
        return readRemoteLink(inode, number, node);
    const ByteSpan fork = inode.dataFork();
    if (node.size > fork.size()) {
        node.problem.Note(ReadProblem::Corrupt, inodeText(number) + ": its link target runs past the inode");
        return;
    }
    node.linkTarget.assign(reinterpret_cast<const char*>(fork.data()), size_t(node.size));
}

// A remote target lies in blocks of its own; on version 5 each block starts
// with a header naming its place in the target, its checksum and its owner,
// all checked.
void XfsVolume::readRemoteLink(const XfsInodeView& inode, uint64_t number, NodeRecord& node)
{
    using namespace xfs::symlink;
    // The layout covers ceil(size / blockSize) blocks in file order; the loop stops once the
    // target reaches its size, so any trailing mapped blocks are ignored.
    const std::vector<ExtBlockRun> layout = forkBlocks(inode, number, blocksFor(node.size), node.problem);
    std::string target;
    std::vector<uint8_t> block(geometry_.blockSize);
    for (const ExtBlockRun& run : layout) {
        for (uint64_t i = 0; i < run.count && target.size() < node.size; ++i) {
            if (run.hole) {
                node.problem.Note(ReadProblem::Corrupt, inodeText(number) + ": its link target has a hole");
                return;
            }
            const ReadResult read = device_->readBlocks(run.physical + i, 1, block.data());
            if (!read.ok()) {
                node.problem.Note(read.problem, inodeText(number) + ": " + read.what);
                return;
            }
            const ByteSpan bytes(block.data(), block.size());
            size_t start = 0;
            // Without a header a block gives its whole size or what remains; e.g. a 5000-byte
            // target in 4096-byte blocks takes 4096 bytes, then 904.
            size_t length = std::min<size_t>(block.size(), size_t(node.size) - target.size());
            // mkfs.xfs's prototype path writes version 5 targets without
            // the header: a block that does not start with the magic is
            // taken as the target's bytes, as on version 4.
            if (geometry_.version5 && bytes.u32be(kMagic) == kMagicValue) {
                // The header must name this inode, the byte offset reached so far and a byte count
                // that fits after the header; any mismatch drops the whole target.
                if (bytes.u32be(kMagic) != kMagicValue || !XfsChecksumMatches(bytes, kCrc) || bytes.u64be(kOwner) != number
                    || bytes.u32be(kOffset) != target.size() || bytes.u32be(kBytes) > block.size() - kHeaderSize) {
                    node.problem.Note(ReadProblem::Corrupt, inodeText(number) + ": link block " + std::to_string(run.physical + i)
                                                                + " fails its magic, checksum, owner or offset");
                    return;
                }
                start = kHeaderSize;
                length = std::min<size_t>(bytes.u32be(kBytes), size_t(node.size) - target.size());
            }
            target.append(reinterpret_cast<const char*>(block.data() + start), length);
        }
    }
    // Short or missing blocks, or a layout that ends early, leave the target shorter than its
    // size, and then no target is set.
    if (target.size() != node.size) {
        node.problem.Note(ReadProblem::Corrupt, inodeText(number) + ": its link blocks hold less than its target's size");
        return;
    }
    node.linkTarget = std::move(target);
}

void XfsVolume::listFolder(const XfsInodeView& inode, uint64_t number, NodeRecord& node)
{
    node.isFolder = true;
    node.size = inode.size();
    std::vector<XfsDirectoryRecord> records;
    if (inode.format() == xfs::inode::kFormatLocal) {
        uint64_t parent = 0;
        std::string problem;
        // The folder's size is the short form's length; the fork's bytes past it are not entries.
        const ByteSpan fork = inode.dataFork();
        const ByteSpan entries = fork.sub(0, size_t(std::min<uint64_t>(node.size, fork.size())));
        if (!DecodeShortFormFolder(entries, geometry_.fileTypes, parent, records, problem))
            node.problem.Note(ReadProblem::Corrupt, "folder " + std::to_string(number) + ": " + problem);
    } else {
        // The entries lie in the data blocks below the leaf offset; the
        // folder's size covers them.
        const uint64_t dataLimit = std::min(blocksFor(node.size), xfs::dir::kLeafOffset / geometry_.blockSize);
        std::vector<ExtBlockRun> layout = forkBlocks(inode, number, dataLimit, node.problem);
        if (DropRepeatedDiskBlocks(layout))
            node.problem.Note(ReadProblem::Corrupt, "folder " + std::to_string(number) + " maps a disk block twice");
        readFolderBlocks(layout, number, records, node.problem);
    }
    // Entries are added only after every block is decoded, and each one costs an inode read in
    // addEntry.
    for (const XfsDirectoryRecord& record : records)
        addEntry(record, number, node);
}

// Reads the folder's data blocks run by run, up to kFolderReadBytes at a
// time, and decodes each folder block (one or more file system blocks) once
// all its blocks are read. A block that cannot be read, or a folder block
// that is not mapped whole, loses only that folder block.
void XfsVolume::readFolderBlocks(const std::vector<ExtBlockRun>& layout, uint64_t number,
                                 std::vector<XfsDirectoryRecord>& records, ReadResult& problem)
{
    const uint32_t blockSize = geometry_.blockSize;
    // The folder block size is blockSize shifted left by dirBlockLog, so this divides exactly;
    // e.g. 8192 / 4096 = 2.
    const uint64_t perFolderBlock = geometry_.dirBlockSize / blockSize;
    const XfsFolderBlockContext context{geometry_.version5, geometry_.fileTypes, number};
    const std::string where = "folder " + std::to_string(number);
    std::vector<uint8_t> folderBlock(geometry_.dirBlockSize);
    uint64_t current = UINT64_MAX;   // the folder block being gathered
    uint64_t filled = 0;             // its blocks gathered in order
    bool gap = false;                // one of its blocks came out of order or is missing
    bool unreadable = false;         // one of its blocks could not be read (noted already)
    // Decodes the gathered folder block only when every file system block arrived in order and
    // read well; an unreadable block was noted already, so no second note is made.
    auto finish = [&]() {
        if (current == UINT64_MAX)
            return;
        std::string why;
        if (filled == perFolderBlock && !gap && !unreadable) {
            if (!DecodeFolderDataBlock(ByteSpan(folderBlock.data(), folderBlock.size()), context, records, why))
                problem.Note(ReadProblem::Corrupt, where + ", folder block " + std::to_string(current) + ": " + why);
        } else if (!unreadable) {
            problem.Note(ReadProblem::Corrupt, where + ", folder block " + std::to_string(current) + " is not mapped whole");
        }
        current = UINT64_MAX;
    };
    // Receives each read block with its logical number; e.g. with two blocks per folder block,
    // logical 5 is folder block 2, place 1. A block out of place marks a gap and is not copied but
    // still counts in filled.
    auto take = [&](uint64_t logical, const uint8_t* bytes, bool readOk) {
        const uint64_t index = logical / perFolderBlock;
        const uint64_t place = logical % perFolderBlock;
        if (index != current) {
            finish();
            current = index;
            filled = 0;
            gap = false;
            unreadable = false;
        }
        if (place != filled)
            gap = true;
        else
            std::copy_n(bytes, blockSize, folderBlock.begin() + long(filled * blockSize));
        ++filled;
        unreadable = unreadable || !readOk;
        // The folder block is finished as soon as its last place is seen; e.g. after a hole at
        // logical 4, logical 5 lands at place 1, which marks a gap and is reported as not mapped
        // whole.
        if (place + 1 == perFolderBlock)
            finish();
    };
    for (const ExtBlockRun& run : layout) {
        // Holes are skipped; a folder block that loses a block this way shows up as a gap or a
        // short fill.
        if (run.hole)
            continue;
        // Blocks past the disk's end are noted once, with the first missing LBA, and are not
        // visited.
        const uint64_t readable = device_->readableBlocks(run.physical, run.count);
        if (readable < run.count)
            problem.Note(ReadProblem::Unreadable, where + ": Err LBA " + std::to_string(device_->lbaOf(run.physical + readable))
                                                      + " (past the disk's end)");
        // Blocks are read in chunks of up to kFolderReadBytes; the callback gets each block's
        // index in the run, which is added to run.logical to find its place.
        device_->visitBlocks(run.physical, readable, kFolderReadBytes,
                             [&](uint64_t index, const uint8_t* block, const ReadResult& read) {
                                 if (!read.ok())
                                     problem.Note(read.problem, where + ": " + read.what);
                                 take(run.logical + index, block, read.ok());
                             });
    }
    // Flushes a folder block whose last places never came; it is reported as not mapped whole.
    finish();
}

void XfsVolume::addEntry(const XfsDirectoryRecord& record, uint64_t parent, NodeRecord& node)
{
    if (record.name == "." || record.name == "..")
        return;
    // A nonzero entry type is trusted when the file system records types; otherwise the child's
    // inode decides.
    const bool typed = geometry_.fileTypes && record.fileType != 0;
    // Devices, pipes and sockets are not listed.
    if (typed && record.fileType != xfs::dir::kTypeRegular && record.fileType != xfs::dir::kTypeDirectory
        && record.fileType != xfs::dir::kTypeSymlink)
        return;
    std::vector<uint8_t> bytes;
    // When the inode cannot be read, a typed entry is still listed with zero size and times, while
    // an untyped one is dropped because its kind is unknown.
    const ReadResult read = readInode(record.inode, bytes);
    if (!read.ok()) {
        node.problem.Note(read.problem, "entry \"" + record.name + "\" of folder " + std::to_string(parent) + ": " + read.what);
        if (!typed)
            return;
    }
    const XfsInodeView child(ByteSpan(bytes.data(), bytes.size()));
    if (!typed && !child.isRegularFile() && !child.isDirectory() && !child.isSymlink())
        return;
    NodeEntry entry;
    entry.isFolder = typed ? record.fileType == xfs::dir::kTypeDirectory : child.isDirectory();
    entry.isLink = typed ? record.fileType == xfs::dir::kTypeSymlink : child.isSymlink();
    entry.node = record.inode;
    entry.parent = parent;
    entry.size = read.ok() ? child.size() : 0;
    entry.created = read.ok() ? child.created() : 0;
    entry.modified = read.ok() ? child.modified() : 0;
    entry.accessed = read.ok() ? child.accessed() : 0;
    entry.name = record.name;
    node.entries.push_back(std::move(entry));
}

} // namespace orvane
