#pragma once
// What reading one node (a file or folder; an MFT record or an inode) yields:
// its own attributes, the extents that hold its data in file order, and for a
// folder its children. `problem` says what the read met that was not the
// stored data (a block the backup does not hold, a record that fails its
// check, a feature the reader cannot decode), so that no caller passes zeros
// off as a file.

#include <cstdint>
#include <string>
#include <vector>

#include "DiskExtent.h"
#include "NodeEntry.h"
#include "NodeTimeline.h"
#include "ReadResult.h"

namespace orvane {

struct NodeRecord {
    bool isFolder = false;
    bool compressed = false;        // NTFS file attribute 0x800
    bool sparse = false;            // NTFS file attribute 0x200
    bool inUse = false;             // NTFS record flag bit 0
    bool isLink = false;            // a symbolic link (XFS); linkTarget holds where it points
    int32_t flags = 0;              // NTFS: the record's flags word; ext: 1 for a regular file
    uint64_t partitionFirstLba = 0;
    uint64_t nodeNumber = 0;
    int64_t parentReference = 0;    // NTFS: the file name attribute's parent (low 32 bits)
    uint64_t size = 0;
    int64_t created = 0;
    int64_t modified = 0;
    int64_t accessed = 0;
    std::string name;
    std::string linkTarget;         // a symbolic link's target, the stored bytes
    uint32_t mode = 0;              // XFS: the inode's type and permission bits; 0 where not read
    uint64_t linkCount = 0;         // XFS: the inode's link count
    std::vector<DiskExtent> extents;
    std::vector<uint8_t> residentData;   // NTFS: data held in the record itself (size is its length; no extents)
    std::vector<NodeEntry> entries;
    ReadResult problem;             // Ok when everything read was the stored data
    NodeTimeline timeline;          // owner, mode and raw times, for timelines

    // Sectors the extents cover, holes included.
    uint64_t extentSectors() const
    {
        uint64_t total = 0;
        for (const DiskExtent& extent : extents)
            total += extent.sectorCount;
        return total;
    }
};

} // namespace orvane
