#pragma once
// Reading a file's bytes through its extents: the one place that turns file
// offsets into disk sectors, so that every caller honours holes and the
// file's size the same way.

#include <cstdint>

#include "ByteSource.h"
#include "NodeRecord.h"

namespace orvane {

// Fills [out, out + length) with the node's data from `offset`, cut to the
// node's size (the result's bytes say how many). Data held in the node
// itself (a small NTFS file) is read from there. Holes, and the part of the
// size no extent covers, read as zeros; what the disk could not deliver is the
// result's problem.
ReadResult ReadNodeData(const ByteSource& disk, const NodeRecord& node, uint64_t offset, uint64_t length, uint8_t* out);

} // namespace orvane
