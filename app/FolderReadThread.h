#pragma once
// Reads one folder of a partition on a worker thread: mounts the partition
// afresh (so that the result never depends on an earlier read), reads the
// node and hands it to the explorer. Then, for a disk that may not hold all
// its data, it reads each listed file's record and reports the files whose
// data lies where the disk's blocks are not held; a stop (the explorer
// closing) ends that pass.
//
// Each read builds its own volume over the shared reader, whose reads are
// safe from several threads: two folder reads at once never meet.

#include <QSet>
#include <QStandardItem>
#include <QThread>
#include <memory>

#include "BackupStorage.h"
#include "ExplorerNodeRecord.h"
#include "PartitionVolume.h"
#include "StoredFileReader.h"

class FolderReadThread : public QThread {
    Q_OBJECT
public:
    // Files whose data is looked at after a listing: larger folders are shown unmarked past it.
    static constexpr int kMaxFilesMarked = 20000;

    FolderReadThread(orvane::BackupStorage* storage, std::shared_ptr<const orvane::StoredFileReader> reader,
                     uint64_t partitionLba, uint16_t typeCode);

signals:
    void ReadComplete(NodeRecordPtr record);
    void UpdateFolder(QStandardItem* item);
    void UpdateData(QString text);
    // The files of folder `folder` whose data the disk does not hold whole.
    void FilesNotHeld(quint64 folder, QSet<quint64> nodes);

protected:
    void run() override;
    // Reads the wanted node of the mounted volume into `node`.
    virtual int readNode(orvane::PartitionVolume& volume, orvane::node_record& node) = 0;

private:
    void read();
    void markFilesNotHeld(orvane::PartitionVolume& volume, const orvane::node_record& folder);

    orvane::BackupStorage* storage_;
    std::shared_ptr<const orvane::StoredFileReader> reader_;
    uint64_t partitionLba_;
    uint16_t typeCode_;
};
