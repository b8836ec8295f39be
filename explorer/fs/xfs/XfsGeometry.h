#pragma once
// Where things lie in one mounted XFS file system. Block numbers in inodes and
// trees are split: the allocation group in the high bits, the block inside it
// below agBlocksLog bits; on the disk the groups follow one another every
// agBlocks blocks. Inode numbers add the inode's place in its block below
// inodesPerBlockLog bits.

#include <cstdint>

namespace orvane {

struct XfsGeometry {
    uint32_t blockSize = 0;
    uint32_t dirBlockSize = 0;
    uint32_t inodeSize = 0;
    uint64_t agBlocks = 0;
    uint64_t agCount = 0;
    uint64_t dataBlocks = 0;
    unsigned agBlocksLog = 0;
    unsigned inodesPerBlockLog = 0;
    bool version5 = false;
    bool fileTypes = false;

    // The linear block of a split block number; false when its group or its
    // block inside the group is past the file system.
    bool linearBlock(uint64_t split, uint64_t& linear) const
    {
        const uint64_t group = agBlocksLog >= 64 ? 0 : split >> agBlocksLog;
        const uint64_t inGroup = split & ((uint64_t(1) << agBlocksLog) - 1);
        if (group >= agCount || inGroup >= agBlocks)
            return false;
        linear = group * agBlocks + inGroup;
        return linear < dataBlocks;
    }
    // Whether `count` blocks from split block `start` stay inside its group
    // and the file system.
    bool holdsRun(uint64_t split, uint64_t count, uint64_t& linear) const
    {
        if (!linearBlock(split, linear))
            return false;
        const uint64_t inGroup = split & ((uint64_t(1) << agBlocksLog) - 1);
        return count <= agBlocks - inGroup && count <= dataBlocks - linear;
    }
    // The linear block holding inode `number` and the inode's byte offset in
    // it; false when the number names no place in the file system.
    bool inodePlace(uint64_t number, uint64_t& block, uint64_t& offset) const
    {
        const unsigned shift = agBlocksLog + inodesPerBlockLog;
        if (shift >= 64)
            return false;
        const uint64_t group = number >> shift;
        const uint64_t inGroup = (number >> inodesPerBlockLog) & ((uint64_t(1) << agBlocksLog) - 1);
        const uint64_t index = number & ((uint64_t(1) << inodesPerBlockLog) - 1);
        if (group >= agCount || inGroup >= agBlocks)
            return false;
        block = group * agBlocks + inGroup;
        offset = index * inodeSize;
        return block < dataBlocks && offset + inodeSize <= blockSize;
    }
};

} // namespace orvane
