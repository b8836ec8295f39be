#pragma once
// Reads a partition's root folder on a worker thread.

#include "FolderReadThread.h"

class OpenRootFolderThread : public FolderReadThread {
    Q_OBJECT
public:
    using FolderReadThread::FolderReadThread;

protected:
    orvane::ReadResult readNode(orvane::PartitionVolume& volume, orvane::NodeRecord& node) override { return volume.readRoot(node); }
};
