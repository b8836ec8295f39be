/*
 * Collects the block runs of an ext4 extent tree. collect resets the per-walk result and visited
 * set and starts at the root area with no fixed depth. walkNode checks each node's header, then
 * passes leaf entries to takeExtent and index entries to descend, which reads the child block and
 * walks it one level lower. Runs are appended in tree order through AppendBlockRun, and each
 * failed check is noted through damaged while the walk goes on with the rest.
 */
#include "ExtExtentTree.h"

#include <algorithm>
#include <string>

#include "ExtFormat.h"

namespace orvane {

namespace {

// Block numbers are 48 bits, stored as a low 32-bit field and a separate high 16-bit field.
uint64_t blockNumber(uint32_t low, uint16_t high) { return (uint64_t(high) << 32) | low; }

} // namespace

ReadResult ExtExtentTree::collect(ByteSpan rootArea, std::vector<ExtBlockRun>& runs)
{
    result_ = ReadResult::Ok(0);
    visited_.clear();
    walkNode(rootArea, -1, runs);
    return result_;
}

// expectedDepth is -1 for the root, whose own depth is only bounded.
void ExtExtentTree::walkNode(ByteSpan node, int expectedDepth, std::vector<ExtBlockRun>& runs)
{
    using namespace ext::extent;
    if (node.u16le(kMagic) != kMagicValue)
        return damaged("extent node without its magic");
    const uint16_t depth = node.u16le(kDepth);
    // Requiring each child to sit exactly one level below its parent keeps a damaged depth from
    // making the walk read data blocks as nodes.
    if (expectedDepth < 0 ? depth > kMaxDepth : depth != expectedDepth)
        return damaged("extent node claims depth " + std::to_string(depth) + " where "
                       + (expectedDepth < 0 ? "at most 5" : std::to_string(expectedDepth)) + " belongs");
    const uint16_t entries = node.u16le(kEntries);
    // The count must fit both the node's own maximum and the span's bytes, so every entry read
    // below lies inside the node.
    if (entries > node.u16le(kMaxEntries) || !node.contains(kHeaderSize, size_t(entries) * kEntrySize))
        return damaged("extent node claims " + std::to_string(entries) + " entries, more than it holds");
    for (uint16_t i = 0; i < entries; ++i) {
        const ByteSpan entry = node.sub(kHeaderSize + size_t(i) * kEntrySize, kEntrySize);
        if (depth == 0)
            takeExtent(entry, runs);
        else
            descend(entry, depth - 1, runs);
    }
}

void ExtExtentTree::takeExtent(ByteSpan entry, std::vector<ExtBlockRun>& runs)
{
    using namespace ext::extent;
    const uint64_t logical = entry.u32le(kLeafLogical);
    const uint16_t length = entry.u16le(kLeafLength);
    // Lengths above kMaxInitialisedLength mark uninitialised extents, whose count is the excess: a
    // stored kMaxInitialisedLength + 2 is two uninitialised blocks.
    const bool uninitialised = length > kMaxInitialisedLength;
    const uint64_t count = uninitialised ? length - kMaxInitialisedLength : length;
    // An empty extent, or one starting at or past the limit, adds nothing; one starting below the
    // limit is kept whole even if it runs past it.
    if (count == 0 || logical >= logicalLimit_)
        return;
    const uint64_t physical = blockNumber(entry.u32le(kLeafStartLow), entry.u16le(kLeafStartHigh));
    // An uninitialised extent reads as zeros whatever its blocks hold, so its
    // blocks are not mapped (they may hold another file's old data).
    if (uninitialised)
        return AppendBlockRun(runs, {logical, 0, count, true});
    // holds checks the whole extent, so an extent with even one block past the end is dropped
    // entirely.
    if (!device_.holds(physical, count))
        return damaged("extent at block " + std::to_string(physical) + " runs past the file system's "
                       + std::to_string(device_.blockCount()) + " blocks");
    AppendBlockRun(runs, {logical, physical, count, false});
}

void ExtExtentTree::descend(ByteSpan entry, int childDepth, std::vector<ExtBlockRun>& runs)
{
    using namespace ext::extent;
    // An index entry's logical start is the first block under it; at or past the limit the child
    // is not read.
    if (entry.u32le(kIndexLogical) >= logicalLimit_)
        return;
    const uint64_t child = blockNumber(entry.u32le(kIndexChildLow), entry.u16le(kIndexChildHigh));
    if (!device_.holds(child, 1))
        return damaged("extent index points to block " + std::to_string(child) + ", past the file system");
    if (!visited_.insert(child).second)
        return damaged("extent tree points back to block " + std::to_string(child));
    // The size check counts the block just inserted, so at most kMaxTreeBlocks blocks are ever
    // read.
    if (visited_.size() > kMaxTreeBlocks)
        return damaged("extent tree holds more than " + std::to_string(kMaxTreeBlocks) + " blocks");
    std::vector<uint8_t> block(device_.blockSize());
    const ReadResult read = device_.readBlocks(child, 1, block.data());
    if (!read.ok())
        return result_.Note(read.problem, read.what);
    // The node span points into `block`, which lives until the child's walk returns.
    walkNode(ByteSpan(block.data(), block.size()), childDepth, runs);
}

} // namespace orvane
