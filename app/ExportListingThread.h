#pragma once
// Writes the listing of a folder, or of a partition's whole tree, to a CSV
// file on a worker thread (ListingExport over a volume of its own): the same
// bytes as `orvane-cli disk ls [--recursive] --csv`. Its task only reports;
// the explorer's Stop reaches it through the window's stop of every task.

#include <QByteArray>
#include <QString>
#include <memory>

#include "LvmPeerDisks.h"
#include "StoredFileReader.h"
#include "TaskThread.h"

class ExportListingThread : public TaskThread {
    Q_OBJECT
public:
    struct Target {
        uint64_t partitionLba = 0;
        uint16_t typeCode = 0;
        uint64_t folder = 0;           // the folder's node; the partition's root when `wholePartition`
        bool wholePartition = false;   // the root and everything below it
        QByteArray destination;        // local 8-bit path of the CSV file
    };

    ExportListingThread(std::shared_ptr<const orvane::StoredFileReader> reader, Target target);

    void setPeerDisks(std::shared_ptr<orvane::LvmPeerDisks> peers) { peers_ = std::move(peers); }

signals:
    void UpdateData(QString text);
    // The listing has ended; `complete` when every row was written.
    void ExportCompleted(bool complete, QString summary);

protected:
    void work() override;
    void reportLine(const QString& line) override { emit UpdateData(line); }

private:
    void finish(bool complete, const QString& summary);

    std::shared_ptr<const orvane::StoredFileReader> reader_;
    std::shared_ptr<orvane::LvmPeerDisks> peers_;
    Target target_;
};
