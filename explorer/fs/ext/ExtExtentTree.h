#pragma once
// Walks an ext4 extent tree from the root in an inode's block area down to its
// leaves and collects the runs of logical blocks below a limit (the file's
// size in blocks), in the tree's order. Uninitialised extents become holes;
// blocks the tree does not map are left for the caller to treat as holes.
//
// The tree comes from the image, so the walk trusts nothing: every node's
// magic, entry count and depth are checked (a child must be exactly one level
// below its parent, the root at most five levels deep), a tree block is read
// at most once (a tree that points back into itself ends there), and at most
// kMaxTreeBlocks blocks are read. What is skipped is reported as damaged.

#include <cstdint>
#include <unordered_set>
#include <vector>

#include "ByteSpan.h"
#include "ExtBlockDevice.h"
#include "ExtBlockRun.h"
#include "ReadResult.h"

namespace orvane {

class ExtExtentTree {
public:
    static constexpr uint64_t kMaxTreeBlocks = 1u << 20;

    ExtExtentTree(const ExtBlockDevice& device, uint64_t logicalLimit) : device_(device), logicalLimit_(logicalLimit) {}

    // Appends the tree's runs to `runs`; the result says what could not be read or decoded.
    ReadResult collect(ByteSpan rootArea, std::vector<ExtBlockRun>& runs);

private:
    void walkNode(ByteSpan node, int expectedDepth, std::vector<ExtBlockRun>& runs);
    void takeExtent(ByteSpan entry, std::vector<ExtBlockRun>& runs);
    void descend(ByteSpan entry, int childDepth, std::vector<ExtBlockRun>& runs);
    void damaged(const std::string& what) { result_.Note(ReadProblem::Corrupt, what); }

    const ExtBlockDevice& device_;
    uint64_t logicalLimit_;
    std::unordered_set<uint64_t> visited_;
    ReadResult result_ = ReadResult::Ok(0);
};

} // namespace orvane
