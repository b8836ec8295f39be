#pragma once
// The records of one ext folder block. A record never crosses its block, so
// each block is decoded on its own: a damaged record ends its block, not the
// folder. Hash-tree (dir_index) folders need nothing special: their index
// blocks look like one empty record spanning the block, and their leaves are
// ordinary blocks of records.

#include <cstdint>
#include <string>
#include <vector>

#include "ByteSpan.h"

namespace orvane {

struct ExtDirectoryRecord {
    uint32_t inode = 0;
    uint8_t fileType = 0;       // 0 when the file system keeps no types in its folders
    std::string name;           // the stored bytes
};

// Appends the block's records that name an inode ("." and ".." included).
// Returns false when a record's length or name runs past the block (or is too
// short to hold its header); the records before it are kept.
bool DecodeDirectoryBlock(ByteSpan block, std::vector<ExtDirectoryRecord>& records);

} // namespace orvane
