/*
 * Collects an XFS inode's data-fork runs, either straight from the extent records in the inode or
 * by descending the extent B+tree rooted there. collect resets the shared result_ and visited_
 * set, so one XfsForkMap can serve several calls. A problem is noted in result_ and skips only the
 * piece it concerns, so runs found elsewhere are kept and the returned result carries every
 * problem. The tree walk alternates walkPointers and walkBlock one level at a time. At level 0,
 * blocks hand their records to takeExtents, which decodes each 16-byte record through takeExtent.
 */
#include "XfsForkMap.h"

#include "XfsChecksum.h"
#include "XfsFormat.h"

namespace orvane {

ReadResult XfsForkMap::collect(const XfsInodeView& inode, std::vector<ExtBlockRun>& runs)
{
    // The result starts as Ok and collects problems through Note.
    result_ = ReadResult::Ok(0);
    visited_.clear();
    const ByteSpan fork = inode.dataFork();
    if (inode.format() == xfs::inode::kFormatExtents)
        takeExtents(fork, inode.extentCount(), runs);
    else if (inode.format() == xfs::inode::kFormatBtree)
        walkRoot(fork, runs);
    else
        damaged("its data fork has format " + std::to_string(inode.format()) + " where extents belong");
    return result_;
}

void XfsForkMap::takeExtents(ByteSpan records, uint64_t count, std::vector<ExtBlockRun>& runs)
{
    const uint64_t room = records.size() / xfs::extent::kSize;
    if (count > room) {
        damaged("it claims " + std::to_string(count) + " extents where its fork holds " + std::to_string(room));
        // The walk decodes the records that fit rather than none. E.g. 10 claimed in a 96-byte
        // fork reads 6.
        count = room;
    }
    for (uint64_t i = 0; i < count; ++i)
        takeExtent(records.sub(size_t(i) * xfs::extent::kSize, xfs::extent::kSize), runs);
}

void XfsForkMap::takeExtent(ByteSpan record, std::vector<ExtBlockRun>& runs)
{
    using namespace xfs::extent;
    const uint64_t high = record.u64be(0);
    const uint64_t low = record.u64be(8);
    const bool unwritten = (high >> 63) != 0;
    const uint64_t logical = (high >> kOffsetShift) & kOffsetMask;
    // The 52-bit start straddles both halves: its top 9 bits are the low 9 bits of high, and its
    // low 43 bits are the top of low.
    const uint64_t start = ((high & kStartHighMask) << (64 - kStartLowShift)) | (low >> kStartLowShift);
    const uint64_t count = low & kCountMask;
    // Empty extents, and those starting at or past the file's block limit, add nothing.
    if (count == 0 || logical >= logicalLimit_)
        return;
    // An unwritten extent reads as zeros whatever its blocks hold, so its
    // blocks are not mapped (they may hold another file's old data).
    if (unwritten)
        return AppendBlockRun(runs, {logical, 0, count, true});
    uint64_t linear = 0;
    // On success, linear holds the start counted from the file system's start rather than from its
    // allocation group.
    if (!geometry_.holdsRun(start, count, linear))
        return damaged("extent at block " + std::to_string(start) + " of " + std::to_string(count)
                       + " blocks lies past its allocation group or the file system");
    AppendBlockRun(runs, {logical, linear, count, false});
}

void XfsForkMap::walkRoot(ByteSpan fork, std::vector<ExtBlockRun>& runs)
{
    using namespace xfs::bmbt;
    if (fork.size() < kRootHeaderSize)
        return damaged("its B+tree root does not fit in the inode");
    const uint16_t level = fork.u16be(kRootLevel);
    const uint16_t records = fork.u16be(kRootRecords);
    // Keys and pointers are split at the root's capacity, not its record count. E.g. a 76-byte
    // fork holds (76 - 4) / 16 = 4 of each: keys at bytes 4-35, pointers at 36-67.
    const size_t maxRecords = (fork.size() - kRootHeaderSize) / (kKeySize + kPointerSize);
    // The root must be an interior node, and capping its level also bounds the recursion depth.
    if (level == 0 || level > kMaxLevels)
        return damaged("its B+tree root claims level " + std::to_string(level));
    if (records > maxRecords)
        return damaged("its B+tree root claims " + std::to_string(records) + " records, more than it holds");
    walkPointers(fork.sub(kRootHeaderSize, maxRecords * kKeySize),
                 fork.sub(kRootHeaderSize + maxRecords * kKeySize, maxRecords * kPointerSize), records, level - 1, runs);
}

void XfsForkMap::walkPointers(ByteSpan keys, ByteSpan pointers, uint64_t count, int childLevel,
                              std::vector<ExtBlockRun>& runs)
{
    using namespace xfs::bmbt;
    for (uint64_t i = 0; i < count; ++i) {
        // B+tree keys are the first file offsets of their subtrees in ascending order, so once one
        // reaches the limit the rest do too.
        if (keys.u64be(size_t(i) * kKeySize) >= logicalLimit_)
            return;
        walkBlock(pointers.u64be(size_t(i) * kPointerSize), childLevel, runs);
    }
}

void XfsForkMap::walkBlock(uint64_t splitBlock, int expectedLevel, std::vector<ExtBlockRun>& runs)
{
    using namespace xfs::bmbt;
    uint64_t block = 0;
    // Pointers are in allocation-group form; linearBlock converts them, and the block must lie on
    // the device.
    if (!geometry_.linearBlock(splitBlock, block) || !device_.holds(block, 1))
        return damaged("B+tree points to block " + std::to_string(splitBlock) + ", past the file system");
    // A pointer back to a block already read ends that branch instead of looping.
    if (!visited_.insert(block).second)
        return damaged("B+tree points back to block " + std::to_string(splitBlock));
    // The count includes this block, so block kMaxTreeBlocks + 1 is refused.
    if (visited_.size() > kMaxTreeBlocks)
        return damaged("B+tree holds more than " + std::to_string(kMaxTreeBlocks) + " blocks");
    std::vector<uint8_t> bytes(device_.blockSize());
    const ReadResult read = device_.readBlocks(block, 1, bytes.data());
    if (!read.ok())
        return result_.Note(read.problem, "inode " + std::to_string(inode_) + ": " + read.what);
    const ByteSpan node(bytes.data(), bytes.size());
    const std::string where = "B+tree block " + std::to_string(splitBlock);
    const uint32_t magic = geometry_.version5 ? kMagicValueV5 : kMagicValue;
    if (node.u32be(kMagic) != magic)
        return damaged(where + " lacks its magic");
    if (geometry_.version5) {
        if (!XfsChecksumMatches(node, kCrc))
            return damaged(where + " fails its checksum");
        if (node.u64be(kOwner) != inode_)
            return damaged(where + " belongs to inode " + std::to_string(node.u64be(kOwner)));
    }
    // Each child must sit exactly one level below its parent, so every descent ends at level 0.
    if (node.u16be(kLevel) != expectedLevel)
        return damaged(where + " claims level " + std::to_string(node.u16be(kLevel)) + " where "
                       + std::to_string(expectedLevel) + " belongs");
    const size_t header = geometry_.version5 ? kHeaderSizeV5 : kHeaderSize;
    // A leaf's 16-byte extent record is the same size as one key plus pointer, so one capacity
    // bounds both kinds of block.
    const size_t maxRecords = (node.size() - header) / (kKeySize + kPointerSize);
    const uint16_t records = node.u16be(kRecords);
    if (records > maxRecords)
        return damaged(where + " claims " + std::to_string(records) + " records, more than it holds");
    if (expectedLevel == 0)
        return takeExtents(node.sub(header, size_t(records) * xfs::extent::kSize), records, runs);
    walkPointers(node.sub(header, maxRecords * kKeySize), node.sub(header + maxRecords * kKeySize, maxRecords * kPointerSize),
                 records, expectedLevel - 1, runs);
}

} // namespace orvane
