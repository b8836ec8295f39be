#pragma once
// Reads one folder (any node) of a partition on a worker thread.

#include "FolderReadThread.h"

class OpenDiskFolderThread : public FolderReadThread {
    Q_OBJECT
public:
    OpenDiskFolderThread(std::shared_ptr<const orvane::StoredFileReader> reader, uint64_t partitionLba, uint64_t node,
                         uint16_t typeCode)
        : FolderReadThread(std::move(reader), partitionLba, typeCode), node_(node)
    {
    }

protected:
    orvane::ReadResult readNode(orvane::PartitionVolume& volume, orvane::NodeRecord& node) override
    {
        return volume.readNode(node_, node);
    }

private:
    uint64_t node_;
};
