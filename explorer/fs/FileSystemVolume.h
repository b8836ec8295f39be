#pragma once
// A mounted file system of one partition: NTFS or ext. Node numbers are MFT
// record numbers or inode numbers; every LBA a node holds is absolute on the
// disk the volume was mounted from.

#include <cstdint>

#include "node_record.h"

namespace orvane {

class FileSystemVolume {
public:
    virtual ~FileSystemVolume() = default;
    // The root folder's node: record 5 on NTFS, inode 2 on ext.
    virtual uint64_t rootNode() const = 0;
    // 0, or a negative code with node.problem saying why. The node is cleared first.
    virtual int readNode(uint64_t number, node_record& node) = 0;
};

} // namespace orvane
