#pragma once
// One child of a folder as its folder lists it. Times are seconds since
// 1970-01-01 UTC; the name is UTF-8 for NTFS and the stored bytes for ext and XFS.

#include <cstdint>
#include <string>

namespace orvane {

struct NodeEntry {
    bool isFolder = false;
    bool isSystem = false;          // NTFS entries of an index root: file attribute 0x4
    bool isLink = false;            // a symbolic link (XFS): listed, never followed nor written
    uint64_t node = 0;              // the child's MFT record or inode number
    uint64_t parent = 0;            // the listed folder's node number
    uint32_t attributes = 0;        // NTFS: the file attribute flags the index holds
    uint64_t size = 0;
    int64_t created = 0;
    int64_t modified = 0;
    int64_t accessed = 0;
    std::string name;
};

} // namespace orvane
