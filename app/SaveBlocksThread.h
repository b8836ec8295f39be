#pragma once
// Copies a byte range of a stored file into a plain file on a worker thread
// (a thin shell over StoredFileSave): exactly the range, or whole blocks. It
// says before writing how many bytes it will write and how many the backup
// holds, and refuses when the destination lacks room for those. It runs as a
// task (stage Running, Compiling while the block list is made); the window's
// stop command ends it before the next block, and the closing lines still come.

#include <QByteArray>
#include <QString>
#include <map>
#include <memory>

#include "BackupStorage.h"
#include "ObjectDump.h"
#include "PageRef.h"
#include "StoredFileReader.h"
#include "StoredFileSave.h"
#include "TaskThread.h"

class SaveBlocksThread : public TaskThread {
    Q_OBJECT
public:
    // `output` in the local 8-bit encoding; `end` is exclusive.
    SaveBlocksThread(orvane::BackupStorage* storage, const QByteArray& output,
                     uint64_t start, uint64_t end, orvane::PageRef table,
                     orvane::ObjectDump::Pieces pieces = orvane::ObjectDump::ExactRange);
    ~SaveBlocksThread() override;

    // Block numbers as "5, 6, 7", the first few of them.
    static QString BlockNumbers(const std::map<uint64_t, std::string>& blocks);

signals:
    void UpdateLog(QString text);

protected:
    void work() override;
    void reportLine(const QString& line) override { emit UpdateLog(line); }

private:
    uint64_t plannedEnd(const orvane::StoredFileSave& save);
    void announce(const orvane::StoredFileSave::Coverage& coverage, uint64_t end);
    void report(orvane::ObjectDump::Result result, const orvane::StoredFileSave& save,
                const orvane::StoredFileSave::Coverage& coverage, uint64_t end, const QString& savedAs);
    void finish(const QString& status, int progress);

    orvane::BackupStorage* storage_;
    QByteArray output_;
    uint64_t start_;
    uint64_t end_;
    orvane::PageRef table_;
    orvane::ObjectDump::Pieces pieces_;
};
