#pragma once
// The runs of an XFS inode's data fork: its extent records, kept in the inode
// (extent-list form) or in the leaves of an extent B+tree whose root is in the
// inode (B+tree form). Runs at or past a limit (the file's size in blocks)
// are left out; unwritten extents become holes, and file blocks no extent
// maps are left for the caller to treat as holes.
//
// The tree comes from the image, so the walk trusts nothing: each block's
// magic, level (one below its parent's), record count and, on version 5,
// checksum and owner are checked; a tree block is read at most once (a tree
// that points back into itself ends there) and at most kMaxTreeBlocks are
// read; extents must stay inside their allocation group. What is skipped is
// reported as damaged, named by the inode.

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "ByteSpan.h"
#include "ExtBlockDevice.h"
#include "ExtBlockRun.h"
#include "ReadResult.h"
#include "XfsGeometry.h"
#include "XfsInodeView.h"

namespace orvane {

class XfsForkMap {
public:
    static constexpr uint64_t kMaxTreeBlocks = 1u << 20;

    XfsForkMap(const ExtBlockDevice& device, const XfsGeometry& geometry, uint64_t inodeNumber, uint64_t logicalLimit)
        : device_(device), geometry_(geometry), inode_(inodeNumber), logicalLimit_(logicalLimit)
    {
    }

    // Appends the fork's runs (physical blocks linear from the file system's
    // start) to `runs`; the result says what could not be read or decoded.
    // The fork must be in extent-list or B+tree form.
    ReadResult collect(const XfsInodeView& inode, std::vector<ExtBlockRun>& runs);

private:
    void takeExtents(ByteSpan records, uint64_t count, std::vector<ExtBlockRun>& runs);
    void takeExtent(ByteSpan record, std::vector<ExtBlockRun>& runs);
    void walkRoot(ByteSpan fork, std::vector<ExtBlockRun>& runs);
    // Keys and pointers of a node at `level`, `maxRecords` of each in room.
    void walkPointers(ByteSpan keys, ByteSpan pointers, uint64_t count, int childLevel, std::vector<ExtBlockRun>& runs);
    void walkBlock(uint64_t splitBlock, int expectedLevel, std::vector<ExtBlockRun>& runs);
    void damaged(const std::string& what) { result_.Note(ReadProblem::Corrupt, "inode " + std::to_string(inode_) + ": " + what); }

    const ExtBlockDevice& device_;
    const XfsGeometry& geometry_;
    uint64_t inode_;
    uint64_t logicalLimit_;
    std::unordered_set<uint64_t> visited_;
    ReadResult result_ = ReadResult::Ok(0);
};

} // namespace orvane
