/*
 * Mounts an ext2, ext3 or ext4 file system on a partition and reads its inodes into node records.
 * mount validates the superblock and creates the block device; it must succeed before readNode,
 * and a refusal clears the device so that later reads report no mount. readNode goes through
 * readInode, which finds the inode table via descriptor blocks cached per table block and keeps
 * one inode block cached. A regular file then becomes disk extents through fileBlocks and the
 * layout functions. A folder is read block by block, and each record becomes an entry after its
 * own inode is read.
 */
#include "ExtVolume.h"

#include <algorithm>
#include <cstdio>

#include "ExtBlockMap.h"
#include "ExtExtentTree.h"
#include "ExtFileLayout.h"
#include "ExtSuperblockView.h"

namespace orvane {

namespace {

// The largest sector number whose byte offset still fits in 64 bits.
constexpr uint64_t kMaxLba = UINT64_MAX / ext::kSectorSize;
// Caps the logical block limit in blocksFor, because block numbers within a file are 32 bits.
constexpr uint64_t kMaxLogicalBlocks = uint64_t(1) << 32;   // ext block numbers within a file are 32 bits
// Chunk size passed to visitBlocks, so a long folder run is read in pieces rather than all at
// once.
constexpr uint64_t kFolderReadBytes = 1 << 20;               // folder blocks are read up to this much at a time

bool isPowerOfTwo(uint64_t value) { return value != 0 && (value & (value - 1)) == 0; }

// Divides out the base as often as it goes. 27 with base 3 goes 9, 3, 1 and is true; 15 stops at 5
// and is false. A value of 1 counts as a power, and 0 never does.
bool isPowerOf(uint64_t value, uint64_t base)
{
    while (value > 1 && value % base == 0)
        value /= base;
    return value == 1;
}

std::string hex(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}

} // namespace

// A cheap check for other code: it only tests that the superblock lies inside the disk and carries
// the magic and a usable block size shift. Writing the bound as a subtraction from the sector
// count avoids overflow.
bool ExtVolume::Probe(const ByteSource& disk, uint64_t partitionFirstLba)
{
    const uint64_t sectors = disk.size() / ext::kSectorSize;
    const uint64_t reach = (ext::kSuperblockOffset + ext::kSuperblockSize) / ext::kSectorSize;
    if (partitionFirstLba >= sectors || reach > sectors - partitionFirstLba)
        return false;
    std::array<uint8_t, ext::kSuperblockSize> bytes{};
    if (!disk.read(partitionFirstLba * ext::kSectorSize + ext::kSuperblockOffset, bytes.size(), bytes.data()).ok())
        return false;
    const ExtSuperblockView sb(ByteSpan(bytes.data(), bytes.size()));
    return sb.magic() == ext::superblock::kMagicValue && sb.blockSizeShift() <= ext::kMaxBlockSizeShift;
}

// Resetting the device makes readNode fail with no file system mounted until a later mount
// succeeds.
ReadResult ExtVolume::refuse(ReadProblem kind, const std::string& why)
{
    device_.reset();
    variant_ = Variant::None;
    return ReadResult::Failed(kind, why);
}

ReadResult ExtVolume::mount(uint64_t partitionFirstLba)
{
    // Clears the caches of any earlier mount, because cached blocks belong to that partition.
    descriptorBlocks_.clear();
    inodeBlock_.reset();
    superblock_.fill(0);
    partitionFirstLba_ = partitionFirstLba;
    if (partitionFirstLba > kMaxLba - 4)
        return refuse(ReadProblem::Corrupt, "the partition starts past what a disk can address");
    const ReadResult read = disk_.read(partitionFirstLba * ext::kSectorSize + ext::kSuperblockOffset,
                                       superblock_.size(), superblock_.data());
    if (!read.ok())
        return refuse(ReadProblem::Unreadable, "cannot read the superblock: " + read.Text());

    const ExtSuperblockView sb(superblock());
    if (sb.magic() != ext::superblock::kMagicValue)
        return refuse(ReadProblem::Corrupt, "no ext superblock: magic " + hex(sb.magic()) + " where 0xEF53 belongs");
    const uint32_t incompat = sb.featureIncompat();
    // The extents feature decides the variant before the recovery flag. The Extents variant also
    // gates the birth time in fillTimeline.
    variant_ = (incompat & ext::superblock::kIncompatExtents)   ? Variant::Extents
               : (incompat & ext::superblock::kIncompatRecover) ? Variant::NeedsRecovery
                                                                : Variant::Plain;
    if (sb.blockSizeShift() > ext::kMaxBlockSizeShift)
        return refuse(ReadProblem::Corrupt, "block size 1024 << " + std::to_string(sb.blockSizeShift()) + " is not one ext uses");
    // The shift is 6 at most by now, so the block size is between 1 KiB and 64 KiB.
    blockSize_ = 1024u << sb.blockSizeShift();
    const uint64_t blockCount = sb.blockCount();
    if (blockCount == 0)
        return refuse(ReadProblem::Corrupt, "the superblock counts no blocks");
    if (sb.blocksPerGroup() == 0 || sb.inodesPerGroup() == 0)
        return refuse(ReadProblem::Corrupt, "the superblock counts no blocks or no inodes per group");
    // Group count is a ceiling division of the blocks after firstDataBlock. For example, 10000
    // blocks, first 0 and 8192 per group give 2 groups. 8193 blocks, first 1 and 8192 per group
    // give 1 group.
    const uint64_t groupedBlocks = blockCount > sb.firstDataBlock() ? blockCount - sb.firstDataBlock() : 0;
    groupCount_ = groupedBlocks / sb.blocksPerGroup() + (groupedBlocks % sb.blocksPerGroup() != 0 ? 1 : 0);
    if (groupCount_ == 0)
        return refuse(ReadProblem::Corrupt, "the file system has no block groups");
    inodeSize_ = sb.inodeSize();
    // Requiring a power of two no larger than the block size means whole inodes fit in a block and
    // none straddles two. readInode's copy relies on this.
    if (inodeSize_ < ext::inode::kBaseSize || inodeSize_ > blockSize_ || !isPowerOfTwo(inodeSize_))
        return refuse(ReadProblem::Corrupt, "inode size " + std::to_string(inodeSize_) + " is out of range");
    descriptorSize_ = sb.descriptorSize();
    const uint32_t minDescriptor = sb.is64Bit() ? ext::superblock::kMin64BitDescriptorSize
                                                : ext::superblock::kMinDescriptorSize;
    // The same power-of-two rule keeps every descriptor inside one table block for
    // inodeTableStart's sub-span.
    if (descriptorSize_ < minDescriptor || descriptorSize_ > blockSize_ || !isPowerOfTwo(descriptorSize_))
        return refuse(ReadProblem::Corrupt, "group descriptor size " + std::to_string(descriptorSize_) + " is out of range");
    const uint64_t sectorsPerBlock = blockSize_ / ext::kSectorSize;
    // Guarantees that partitionFirstLba plus every block's sectors stays within kMaxLba, so any
    // block's sector number fits.
    if (blockCount > (kMaxLba - partitionFirstLba) / sectorsPerBlock)
        return refuse(ReadProblem::Corrupt, "the file system's " + std::to_string(blockCount) + " blocks reach past what a disk can address");
    inodesPerGroup_ = sb.inodesPerGroup();
    inodeCount_ = sb.inodeCount();
    device_.emplace(disk_, partitionFirstLba, blockSize_, blockCount);
    return ReadResult::Ok(0);
}

// The descriptor table follows the superblock's block: block 2 with 1 KiB
// blocks (the superblock fills block 1), block 1 otherwise. With meta groups
// the table's later blocks lie each in the first group of its meta group,
// after that group's superblock copy.
uint64_t ExtVolume::descriptorBlock(uint64_t tableBlock) const
{
    const ExtSuperblockView sb(superblock());
    if (!sb.hasMetaGroups() || tableBlock < sb.firstMetaGroup())
        return uint64_t(sb.firstDataBlock()) + 1 + tableBlock;
    // Each descriptor block describes blockSize_ / descriptorSize_ groups, so table block t starts
    // meta group t times that. For example, 4096 / 64 = 64 puts table block 3 in group 192.
    const uint64_t group = tableBlock * (blockSize_ / descriptorSize_);
    return sb.firstDataBlock() + group * sb.blocksPerGroup() + (groupHasSuperblock(group) ? 1 : 0);
}

bool ExtVolume::groupHasSuperblock(uint64_t group) const
{
    // Without sparse_super every group holds a copy. With it, groups 0 and 1 and powers of 3, 5
    // and 7 do: 25 and 49 do, 15 does not.
    if (!ExtSuperblockView(superblock()).hasSparseSuper() || group <= 1)
        return true;
    return group % 2 == 1 && (isPowerOf(group, 3) || isPowerOf(group, 5) || isPowerOf(group, 7));
}

// Failed reads are cached with the block, so a bad descriptor block is not read again for every
// inode of its groups.
const ExtVolume::CachedBlock& ExtVolume::descriptorTableBlock(uint64_t tableBlock)
{
    auto found = descriptorBlocks_.find(tableBlock);
    if (found != descriptorBlocks_.end())
        return found->second;
    CachedBlock cached{std::vector<uint8_t>(blockSize_), ReadResult::Ok(0)};
    const uint64_t block = descriptorBlock(tableBlock);
    if (device_->holds(block, 1))
        cached.read = device_->readBlocks(block, 1, cached.bytes.data());
    else
        cached.read = ReadResult::Failed(ReadProblem::Corrupt, "group descriptor block " + std::to_string(block)
                                                                   + " lies past the file system");
    return descriptorBlocks_.emplace(tableBlock, std::move(cached)).first->second;
}

ReadResult ExtVolume::inodeTableStart(uint64_t group, uint64_t& block)
{
    // Byte position of the group's descriptor in the whole table. For example, group 70 with
    // 64-byte descriptors and 4096-byte blocks gives 4480: table block 1, offset 384.
    const uint64_t at = group * descriptorSize_;
    const CachedBlock& table = descriptorTableBlock(at / blockSize_);
    if (!table.read.ok())
        return table.read;
    const ByteSpan descriptor = ByteSpan(table.bytes.data(), table.bytes.size()).sub(at % blockSize_, descriptorSize_);
    block = descriptor.u32le(ext::descriptor::kInodeTableLow);
    // Only descriptors of 64 bytes or more carry the high word; 32-byte ones leave the table start
    // at 32 bits.
    if (descriptorSize_ >= ext::superblock::kMin64BitDescriptorSize)
        block |= uint64_t(descriptor.u32le(ext::descriptor::kInodeTableHigh)) << 32;
    return ReadResult::Ok(0);
}

ReadResult ExtVolume::readInode(uint64_t number, std::vector<uint8_t>& inode)
{
    // The buffer is zeroed before any check, so a failed read still leaves a zero inode. addEntry
    // relies on this for typed entries.
    inode.assign(inodeSize_, 0);
    // Inode numbers start at 1. The wrap for 0 is harmless because the next check refuses 0.
    const uint64_t index = number - 1;
    const uint64_t group = index / inodesPerGroup_;
    if (number == 0 || number > inodeCount_ || group >= groupCount_)
        return ReadResult::Failed(ReadProblem::Corrupt, "inode " + std::to_string(number) + " is out of range (the file system has "
                                                            + std::to_string(inodeCount_) + ")");
    uint64_t tableStart = 0;
    const ReadResult descriptor = inodeTableStart(group, tableStart);
    if (!descriptor.ok())
        return descriptor;
    // For example, 8192 inodes per group and 256-byte inodes put inode 8195 (index 8194) in group
    // 1, 512 bytes into the table.
    const uint64_t offset = (index % inodesPerGroup_) * inodeSize_;
    const uint64_t block = tableStart + offset / blockSize_;
    // Testing tableStart against the block count first keeps the block sum from wrapping before
    // holds sees it.
    if (tableStart >= device_->blockCount() || !device_->holds(block, 1))
        return ReadResult::Failed(ReadProblem::Corrupt, "inode " + std::to_string(number) + " lies past the file system (block "
                                                            + std::to_string(block) + ")");
    // One cached block means consecutive inodes of a folder listing share a single disk read. A
    // failed read stays cached until another block is asked for.
    if (!inodeBlock_ || inodeBlockNumber_ != block) {
        inodeBlock_ = CachedBlock{std::vector<uint8_t>(blockSize_), ReadResult::Ok(0)};
        inodeBlock_->read = device_->readBlocks(block, 1, inodeBlock_->bytes.data());
        inodeBlockNumber_ = block;
    }
    if (!inodeBlock_->read.ok())
        return inodeBlock_->read;
    std::copy_n(inodeBlock_->bytes.begin() + long(offset % blockSize_), inodeSize_, inode.begin());
    return ReadResult::Ok(inodeSize_);
}

ReadResult ExtVolume::readNode(uint64_t number, NodeRecord& node)
{
    if (!startNode(node, number, partitionFirstLba_, device_.has_value(), "no ext file system is mounted"))
        return node.problem;
    std::vector<uint8_t> bytes;
    const ReadResult read = readInode(number, bytes);
    if (!read.ok()) {
        node.problem = read;
        return read;
    }
    const ExtInodeView inode(ByteSpan(bytes.data(), bytes.size()));
    fillTimeline(inode, node.timeline);
    // The timeline is filled for every inode, but only files and folders get times, extents or
    // entries.
    if (!inode.isRegularFile() && !inode.isDirectory())
        return ReadResult::Ok(0);
    node.created = inode.changed();
    node.modified = inode.modified();
    node.accessed = inode.accessed();
    if (inode.isRegularFile())
        readFile(inode, number, node);
    else
        listFolder(inode, number, node);
    return ReadResult::Ok(0);
}

// The birth time is taken on file systems with extents (ext4) only, as The
// Sleuth Kit takes it, so that timelines agree: the large inodes of ext2 and
// ext3 may carry one (mke2fs writes it), which is left out.
void ExtVolume::fillTimeline(const ExtInodeView& inode, NodeTimeline& timeline) const
{
    timeline.known = true;
    timeline.mode = inode.mode();
    timeline.uid = inode.uid();
    timeline.gid = inode.gid();
    // The order is accessed, modified, changed, born; the birth time is 0 unless the variant is
    // Extents.
    timeline.times = {inode.accessed(), inode.modified(), inode.changed(), variant_ == Variant::Extents ? inode.born() : 0};
}

uint64_t ExtVolume::blocksFor(uint64_t size) const
{
    // Ceiling division: size 5000 with 4096-byte blocks needs 2 blocks. Capping at 2^32 keeps the
    // walk and the layout within 32-bit block numbers.
    const uint64_t blocks = size / blockSize_ + (size % blockSize_ != 0 ? 1 : 0);
    return std::min(blocks, kMaxLogicalBlocks);
}

// The file's blocks below its size in file order, holes included.
std::vector<ExtBlockRun> ExtVolume::fileBlocks(const ExtInodeView& inode, uint64_t size, uint64_t number,
                                               ReadResult& problem)
{
    const uint64_t limit = blocksFor(size);
    std::vector<ExtBlockRun> runs;
    // The inode's own flag picks the extent tree or the block map. A failed walk is noted, but
    // whatever runs it gathered are still laid out.
    const ReadResult walked = inode.usesExtents() ? ExtExtentTree(*device_, limit).collect(inode.blockArea(), runs)
                                                  : ExtBlockMap(*device_, limit).collect(inode, runs);
    const std::string where = "inode " + std::to_string(number) + ": ";
    if (!walked.ok())
        problem.Note(walked.problem, where + walked.what);
    bool overlapped = false;
    std::vector<ExtBlockRun> layout = LayOutFileBlocks(std::move(runs), limit, overlapped);
    if (overlapped)
        problem.Note(ReadProblem::Corrupt, where + "its extents overlap");
    return layout;
}

void ExtVolume::readFile(const ExtInodeView& inode, uint64_t number, NodeRecord& node)
{
    node.flags = 1;
    // A regular file's size always uses the high word.
    node.size = inode.size(true);
    if (inode.hasInlineData()) {
        node.problem.Note(ReadProblem::Unsupported, "inode " + std::to_string(number) + " keeps its data inside the inode");
        return;
    }
    node.extents = DiskExtentsOf(fileBlocks(inode, node.size, number, node.problem), *device_);
}

void ExtVolume::listFolder(const ExtInodeView& inode, uint64_t number, NodeRecord& node)
{
    node.isFolder = true;
    node.size = inode.size(ExtSuperblockView(superblock()).hasLargeFolders());
    if (inode.hasInlineData()) {
        node.problem.Note(ReadProblem::Unsupported, "folder " + std::to_string(number) + " keeps its entries inside the inode");
        return;
    }
    // Repeated disk blocks are dropped before reading, so a block mapped twice yields its entries
    // once.
    std::vector<ExtBlockRun> layout = fileBlocks(inode, node.size, number, node.problem);
    if (DropRepeatedDiskBlocks(layout))
        node.problem.Note(ReadProblem::Corrupt, "folder " + std::to_string(number) + " maps a disk block twice");
    std::vector<ExtDirectoryRecord> records;
    // Runs are read in file order and holes are skipped, so entries keep the order of the folder's
    // blocks.
    for (const ExtBlockRun& run : layout) {
        if (run.hole)
            continue;
        records.clear();
        readFolderBlocks(run, number, records, node.problem);
        for (const ExtDirectoryRecord& record : records)
            addEntry(record, number, node);
    }
}

// Reads a run of folder blocks in as few reads as its length allows; when a
// read meets a problem its blocks are read again one by one, so that only the
// blocks that could not be read are lost.
void ExtVolume::readFolderBlocks(const ExtBlockRun& run, uint64_t number, std::vector<ExtDirectoryRecord>& records,
                                 ReadResult& problem)
{
    // Blocks past the disk's end are reported by the sector of the first missing block, and only
    // the readable prefix is visited.
    const uint64_t readable = device_->readableBlocks(run.physical, run.count);
    if (readable < run.count)
        problem.Note(ReadProblem::Unreadable, "folder " + std::to_string(number) + ": Err LBA "
                                                  + std::to_string(device_->lbaOf(run.physical + readable))
                                                  + " (past the disk's end)");
    device_->visitBlocks(run.physical, readable, kFolderReadBytes,
                         [&](uint64_t index, const uint8_t* block, const ReadResult& read) {
                             if (!read.ok())
                                 return problem.Note(read.problem, "folder " + std::to_string(number) + ": " + read.what);
                             // The logical block number in the message is the run's start plus the
                             // index visitBlocks passes in.
                             if (!DecodeDirectoryBlock(ByteSpan(block, blockSize_), records))
                                 problem.Note(ReadProblem::Corrupt, "folder " + std::to_string(number) + ", block "
                                                                        + std::to_string(run.logical + index)
                                                                        + ": a record runs past the block");
                         });
}

void ExtVolume::addEntry(const ExtDirectoryRecord& record, uint64_t parent, NodeRecord& node)
{
    // Skipping these keeps a folder from listing itself or its parent as children.
    if (record.name == "." || record.name == "..")
        return;
    // The entry's own file type is used only when the feature is on and the type is set; otherwise
    // the child inode's mode decides.
    const bool typed = ExtSuperblockView(superblock()).hasFileTypes() && record.fileType != ext::dirent::kTypeUnknown;
    // Links, devices, pipes and sockets are not listed.
    if (typed && record.fileType != ext::dirent::kTypeRegular && record.fileType != ext::dirent::kTypeDirectory)
        return;
    std::vector<uint8_t> bytes;
    const ReadResult read = readInode(record.inode, bytes);
    if (!read.ok()) {
        node.problem.Note(read.problem, "entry \"" + record.name + "\" of folder " + std::to_string(parent) + ": " + read.what);
        // With a known type the entry is still listed, from the zeroed inode (size and times 0).
        // Without one its kind cannot be told, so it is dropped.
        if (!typed)
            return;
    }
    const ExtInodeView child(ByteSpan(bytes.data(), bytes.size()));
    if (!typed && !child.isRegularFile() && !child.isDirectory())
        return;
    NodeEntry entry;
    entry.isFolder = typed ? record.fileType == ext::dirent::kTypeDirectory : child.isDirectory();
    entry.node = record.inode;
    entry.parent = parent;
    // A file's size always uses the high word, while a folder's uses it only with the large folder
    // feature, as in listFolder.
    entry.size = child.size(!entry.isFolder || ExtSuperblockView(superblock()).hasLargeFolders());
    entry.created = child.changed();
    entry.modified = child.modified();
    entry.accessed = child.accessed();
    entry.name = record.name;
    node.entries.push_back(std::move(entry));
}

} // namespace orvane
