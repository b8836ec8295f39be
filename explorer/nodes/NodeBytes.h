#pragma once
// A node's data as a byte source of its own: its size, and reads through its
// extents (holes as zeros) on the disk the node was read from. The disk
// outlives it; reads from several threads are as safe as the disk's.

#include <memory>

#include "ByteSource.h"
#include "NodeData.h"
#include "NodeRecord.h"

namespace orvane {

class NodeBytes : public ByteSource {
public:
    NodeBytes(const ByteSource& disk, std::shared_ptr<const NodeRecord> node) : disk_(disk), node_(std::move(node)) {}

    uint64_t size() const override { return node_->size; }
    ReadResult read(uint64_t offset, uint64_t length, uint8_t* out) const override
    {
        return ReadNodeData(disk_, *node_, offset, length, out);
    }

private:
    const ByteSource& disk_;
    std::shared_ptr<const NodeRecord> node_;
};

} // namespace orvane
