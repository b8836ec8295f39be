#pragma once
// A mounted file system of one partition: NTFS, ext, XFS, FAT or exFAT. Node numbers are
// MFT record numbers or inode numbers; every LBA a node holds is absolute on the
// disk the volume was mounted from.

#include <cstdint>

#include "NodeRecord.h"

namespace orvane {

class FileSystemVolume {
public:
    virtual ~FileSystemVolume() = default;
    // The root folder's node: record 5 on NTFS, inode 2 on ext.
    virtual uint64_t rootNode() const = 0;
    // Reads node `number` into `node`, cleared first. Failed when the node
    // cannot be read at all (node.problem says the same); ok when it was
    // read, node.problem then naming what of its data was not the stored data.
    virtual ReadResult readNode(uint64_t number, NodeRecord& node) = 0;

protected:
    // The start of every readNode: `node` cleared for node `number` of the
    // partition at `firstLba`; false, with `notMounted` as the node's
    // problem, when no file system is mounted.
    static bool startNode(NodeRecord& node, uint64_t number, uint64_t firstLba, bool mounted, const char* notMounted)
    {
        node = NodeRecord{};
        node.nodeNumber = number;
        node.partitionFirstLba = firstLba;
        if (!mounted)
            node.problem = ReadResult::Failed(ReadProblem::Unsupported, notMounted);
        return mounted;
    }
};

} // namespace orvane
