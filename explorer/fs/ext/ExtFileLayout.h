#pragma once
// A file's logical blocks laid out in file order: the runs its extent tree or
// block map gives, sorted, with the gaps between them (and after the last, up
// to the file's size) filled by holes, so that every byte of the file sits at
// its own offset. Runs that overlap blocks already laid out (only a damaged
// map has them) lose the overlapping part.

#include <cstdint>
#include <vector>

#include "DiskExtent.h"
#include "ExtBlockDevice.h"
#include "ExtBlockRun.h"

namespace orvane {

// Runs covering [0, logicalLimit) exactly, in order. `overlapped` is set when
// some run had to be cut.
std::vector<ExtBlockRun> LayOutFileBlocks(std::vector<ExtBlockRun> runs, uint64_t logicalLimit, bool& overlapped);

// Turns into holes the data runs that map disk blocks an earlier run (in disk
// order) maps already: no two blocks of a file share a disk block, and a
// damaged map that repeats one block must not make a folder list it again
// and again. True when some run was dropped.
bool DropRepeatedDiskBlocks(std::vector<ExtBlockRun>& layout);

// The laid-out runs as disk extents in sectors: holes stay holes.
std::vector<DiskExtent> DiskExtentsOf(const std::vector<ExtBlockRun>& layout, const ExtBlockDevice& device);

} // namespace orvane
