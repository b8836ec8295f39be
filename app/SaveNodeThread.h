#pragma once
// Saves one file of a partition, or a folder with everything below it, to
// the local disk on a worker thread, and reports what was renamed, what could
// not be read and what was written with parts missing. Its task only reports
// (status "Saving NAME ...", then "Completed.", "Completed with warnings: …" or what stopped it,
// and the progress): the stop command does not reach it.

#include <QByteArray>
#include <QString>
#include <memory>

#include "LvmPeerDisks.h"
#include "StoredFileReader.h"
#include "TaskThread.h"

class SaveNodeThread : public TaskThread {
    Q_OBJECT
public:
    struct Target {
        uint64_t partitionLba = 0;
        uint16_t typeCode = 0;
        uint64_t node = 0;
        bool isFolder = false;
        QString shownName;          // the entry's name, for the report
        QByteArray destination;     // local 8-bit path: the file, or the folder to save into
    };

    SaveNodeThread(std::shared_ptr<const orvane::StoredFileReader> reader, Target target);

    // The report's closing line for `result` (also when nothing was written).
    static QString SummaryLine(const Target& target, uint64_t files, uint64_t folders, uint64_t bytes,
                               uint64_t renamed, uint64_t skipped, uint64_t incomplete);

    // The disks stored beside this one, where its volume groups may continue.
    void setPeerDisks(std::shared_ptr<orvane::LvmPeerDisks> peers) { peers_ = std::move(peers); }

signals:
    void UpdateData(QString text);
    // The save has ended; `complete` when everything was written as stored.
    void SaveCompleted(bool complete, QString summary);

protected:
    void work() override;
    void reportLine(const QString& line) override { emit UpdateData(line); }

private:
    // The final status: "Completed.", else `status`, else the summary itself.
    void complete(bool complete, const QString& summary, const QString& status = QString());
    static QString WarningText(uint64_t incomplete, uint64_t skipped);

    std::shared_ptr<const orvane::StoredFileReader> reader_;
    std::shared_ptr<orvane::LvmPeerDisks> peers_;
    Target target_;
};
