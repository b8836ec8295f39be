#pragma once
// Reads one folder of a partition on a worker thread: mounts the partition
// afresh (so that the result never depends on an earlier read), reads the
// node and hands it to the explorer. Then it reads each listed file's own
// record and reports the files whose data lies where the disk's blocks are
// not held, and the sizes the records give where the folder's listing says
// otherwise (NTFS keeps sizes in its indexes that it does not update, those
// of its own system files above all); a stop (the explorer closing) ends
// that pass.
//
// Each read builds its own volume over the shared reader, whose reads are
// safe from several threads: two folder reads at once never meet.

#include <QHash>
#include <QSet>
#include <QStandardItem>
#include <memory>

#include "ExplorerNodeRecord.h"
#include "PartitionVolume.h"
#include "LvmPeerDisks.h"
#include "StoredFileReader.h"
#include "TaskThread.h"

class FolderReadThread : public TaskThread {
    Q_OBJECT
public:
    // Files whose records are read after a listing: larger folders are shown as listed past it.
    static constexpr int kMaxFilesLookedAt = 20000;

    FolderReadThread(std::shared_ptr<const orvane::StoredFileReader> reader, uint64_t partitionLba, uint16_t typeCode);

    // The disks stored beside this one, where its volume groups may continue.
    void setPeerDisks(std::shared_ptr<orvane::LvmPeerDisks> peers) { peers_ = std::move(peers); }

signals:
    void ReadComplete(NodeRecordPtr record);
    void UpdateData(QString text);
    // The files of folder `folder` whose data the disk does not hold whole,
    // and the sizes their records give where the listing gives another.
    void FilesLookedAt(quint64 folder, QSet<quint64> notHeld, QHash<quint64, quint64> sizes);

protected:
    void work() override;
    void reportLine(const QString& line) override { emit UpdateData(line); }
    // Reads the wanted node of the mounted volume into `node`.
    virtual orvane::ReadResult readNode(orvane::PartitionVolume& volume, orvane::NodeRecord& node) = 0;

private:
    void lookAtFiles(orvane::PartitionVolume& volume, const orvane::NodeRecord& folder);

    std::shared_ptr<const orvane::StoredFileReader> reader_;
    std::shared_ptr<orvane::LvmPeerDisks> peers_;
    uint64_t partitionLba_;
    uint16_t typeCode_;
};
