#pragma once
// Walks the classic ext2/ext3 block map of an inode: twelve direct blocks,
// then the single-, double- and triple-indirect blocks, and collects the runs
// of logical blocks below a limit (the file's size in blocks). A zero block
// number is a hole and is left out, so the caller sees the gap.
//
// Indirect blocks covering only logical blocks at or past the limit are not
// read; an indirect block is read at most once per walk (a map that points
// back into itself ends there), and block numbers past the file system are
// reported as damaged and left out.

#include <cstdint>
#include <unordered_set>
#include <vector>

#include "ExtBlockDevice.h"
#include "ExtBlockRun.h"
#include "ExtInodeView.h"
#include "ReadResult.h"

namespace orvane {

class ExtBlockMap {
public:
    ExtBlockMap(const ExtBlockDevice& device, uint64_t logicalLimit) : device_(device), logicalLimit_(logicalLimit) {}

    // Appends the map's runs to `runs`; the result says what could not be read or decoded.
    ReadResult collect(const ExtInodeView& inode, std::vector<ExtBlockRun>& runs);

private:
    // `level` 1 is a single-indirect block: its numbers are data blocks.
    void walkIndirect(uint64_t block, int level, uint64_t firstLogical, std::vector<ExtBlockRun>& runs);
    void takeBlock(uint64_t logical, uint64_t physical, std::vector<ExtBlockRun>& runs);
    uint64_t blocksBelow(int level) const;   // logical blocks one entry of a block at `level` covers

    const ExtBlockDevice& device_;
    uint64_t logicalLimit_;
    uint64_t numbersPerBlock_ = 0;
    std::unordered_set<uint64_t> visited_;
    ReadResult result_ = ReadResult::Ok(0);
};

} // namespace orvane
