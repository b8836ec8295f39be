/*
 * Collects the runs of a block-mapped ext file: the direct slots first, then the single-, double-
 * and triple-indirect trees, walked depth-first. collect resets the per-walk state (result,
 * visited blocks, numbers per block) so one map can be walked again. walkIndirect recurses down
 * the levels, and takeBlock appends each data block through AppendBlockRun, which joins neighbours
 * into runs. Problems are noted on result_ and the walk goes on.
 */
#include "ExtBlockMap.h"

#include <string>

#include "ByteSpan.h"
#include "ExtFormat.h"

namespace orvane {

ReadResult ExtBlockMap::collect(const ExtInodeView& inode, std::vector<ExtBlockRun>& runs)
{
    using namespace ext::inode;
    result_ = ReadResult::Ok(0);
    visited_.clear();
    // Blocks hold 32-bit numbers, so a 4096-byte block holds 1024.
    numbersPerBlock_ = device_.blockSize() / 4;
    for (size_t slot = 0; slot < kDirectBlocks; ++slot)
        takeBlock(slot, inode.blockSlot(slot), runs);
    uint64_t firstLogical = kDirectBlocks;
    const size_t indirectSlots[] = {kSingleIndirectSlot, kDoubleIndirectSlot, kTripleIndirectSlot};
    for (int level = 1; level <= 3; ++level) {
        walkIndirect(inode.blockSlot(indirectSlots[level - 1]), level, firstLogical, runs);
        // Each level covers numbersPerBlock^level logical blocks: with 1024 per block, the
        // double-indirect tree starts at 12 + 1024 = 1036 and the triple at 1036 + 1048576.
        firstLogical += blocksBelow(level) * numbersPerBlock_;
    }
    return result_;
}

uint64_t ExtBlockMap::blocksBelow(int level) const
{
    uint64_t blocks = 1;
    for (int i = 1; i < level; ++i)
        blocks *= numbersPerBlock_;
    return blocks;
}

void ExtBlockMap::walkIndirect(uint64_t block, int level, uint64_t firstLogical, std::vector<ExtBlockRun>& runs)
{
    // A zero slot is a hole, and a tree starting at or past the limit covers nothing needed, so
    // neither is read.
    if (block == 0 || firstLogical >= logicalLimit_)
        return;
    if (!device_.holds(block, 1))
        return result_.Note(ReadProblem::Corrupt, "indirect block " + std::to_string(block) + " lies past the file system");
    // A block met twice is reported and not walked again, which ends loops in the map.
    if (!visited_.insert(block).second)
        return result_.Note(ReadProblem::Corrupt, "block map points back to block " + std::to_string(block));
    std::vector<uint8_t> bytes(device_.blockSize());
    const ReadResult read = device_.readBlocks(block, 1, bytes.data());
    if (!read.ok())
        return result_.Note(read.problem, read.what);
    const ByteSpan numbers(bytes.data(), bytes.size());
    const uint64_t span = blocksBelow(level);
    for (uint64_t i = 0; i < numbersPerBlock_; ++i) {
        // Entry i covers `span` blocks from firstLogical + i × span; once one starts past the
        // limit, every later one does too.
        const uint64_t logical = firstLogical + i * span;
        if (logical >= logicalLimit_)
            break;
        const uint32_t child = numbers.u32le(size_t(i) * 4);
        if (level == 1)
            takeBlock(logical, child, runs);
        else
            walkIndirect(child, level - 1, logical, runs);
    }
}

void ExtBlockMap::takeBlock(uint64_t logical, uint64_t physical, std::vector<ExtBlockRun>& runs)
{
    if (physical == 0 || logical >= logicalLimit_)
        return;
    if (!device_.holds(physical, 1))
        return result_.Note(ReadProblem::Corrupt, "block map names block " + std::to_string(physical)
                                                      + ", past the file system");
    // Each block goes in as a one-block run; AppendBlockRun merges it into the last run when both
    // its logical and physical numbers follow on.
    AppendBlockRun(runs, {logical, physical, 1, false});
}

} // namespace orvane
