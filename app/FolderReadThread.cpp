/*
 * Reads one node of a partition on a worker and, for a folder, checks its files. work mounts a
 * fresh volume with the peer disks and lets the subclass's readNode fill the record. It always
 * emits the record through ReadComplete, and only then runs lookAtFiles, whose results arrive
 * later through FilesLookedAt.
 */
#include "FolderReadThread.h"

#include "DiskBlockHoldings.h"

FolderReadThread::FolderReadThread(std::shared_ptr<const orvane::StoredFileReader> reader, uint64_t partitionLba,
                                   uint16_t typeCode)
    : TaskThread(orvane::Task::Stage::Reporting, QStringLiteral("Reading the folder")),
      reader_(std::move(reader)), partitionLba_(partitionLba), typeCode_(typeCode)
{
}

void FolderReadThread::work()
{
    // Made before the mount, so that a record, empty apart from its partition LBA, still goes to
    // ReadComplete when the mount fails.
    auto node = std::make_shared<orvane::NodeRecord>();
    orvane::PartitionVolume volume(reader_->disk());
    volume.setPeerDisks(peers_);
    const orvane::ReadResult mount = volume.mount(partitionLba_, typeCode_);
    if (!mount.ok()) {
        emit UpdateData(QStringLiteral("Cannot open the partition at LBA %1: %2")
                            .arg(partitionLba_)
                            .arg(QString::fromLocal8Bit(mount.what.c_str())));
    } else if (!readNode(volume, *node).ok() || !node->problem.ok()) {
        emit UpdateData(QStringLiteral("Folder %1: %2")
                            .arg(node->nodeNumber)
                            .arg(QString::fromLocal8Bit(node->problem.Text().c_str())));
    }
    node->partitionFirstLba = partitionLba_;
    emit ReadComplete(node);
    if (volume.mounted() && node->isFolder)
        lookAtFiles(volume, *node);
}

void FolderReadThread::lookAtFiles(orvane::PartitionVolume& volume, const orvane::NodeRecord& folder)
{
    const DiskBlockHoldings holdings(*reader_);
    QSet<quint64> notHeld;
    QHash<quint64, quint64> sizes;
    int looked = 0;
    for (const orvane::NodeEntry& entry : folder.entries) {
        if (entry.isFolder)
            continue;
        // Stop is checked before counting, and looked is raised before the cap test. With 20000
        // files the loop ends normally; the 20001st file makes looked 20001 and triggers the
        // notice below.
        if (stopRequested() || ++looked > kMaxFilesLookedAt)
            break;
        orvane::NodeRecord file;
        if (!volume.readNode(entry.node, file).ok())
            continue;
        if (file.size != entry.size)
            sizes.insert(entry.node, file.size);
        if (!holdings.holdsData(file))
            notHeld.insert(entry.node);
    }
    if (looked > kMaxFilesLookedAt)
        emit UpdateData(QStringLiteral("Only the first %1 files of this folder were checked for data the backup does not hold.")
                            .arg(kMaxFilesLookedAt));
    // Sent even after a stop, with what was gathered up to then.
    emit FilesLookedAt(folder.nodeNumber, notHeld, sizes);
}
