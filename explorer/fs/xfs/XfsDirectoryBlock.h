#pragma once
// The entries of an XFS folder: the short form kept in the inode, and the
// data blocks of block, leaf and node folders (the single block of a block
// folder ends in its hash leaf, which is left aside). Each block is decoded on
// its own: a damaged entry ends its block, not the folder. The hash leaves
// and free-space index of larger folders are not needed to list them.

#include <cstdint>
#include <string>
#include <vector>

#include "ByteSpan.h"

namespace orvane {

struct XfsDirectoryRecord {
    uint64_t inode = 0;
    uint8_t fileType = 0;       // 0 when the file system keeps no types in its folders
    std::string name;           // the stored bytes
};

// The short-form entries of a folder's inode fork, and its parent. False with
// `problem` when an entry runs past the fork; the entries before it are kept.
bool DecodeShortFormFolder(ByteSpan fork, bool fileTypes, uint64_t& parent, std::vector<XfsDirectoryRecord>& records,
                           std::string& problem);

// What a folder block's decoding needs of its file system and folder.
struct XfsFolderBlockContext {
    bool version5 = false;
    bool fileTypes = false;
    uint64_t owner = 0;         // the folder's inode number, which version 5 blocks name
};

// Appends the entries of one folder data block ("." and ".." included). False
// with `problem` when the block is no data block (its magic, checksum or
// owner) or an entry runs past it; the entries before it are kept.
bool DecodeFolderDataBlock(ByteSpan block, const XfsFolderBlockContext& context, std::vector<XfsDirectoryRecord>& records,
                           std::string& problem);

} // namespace orvane
