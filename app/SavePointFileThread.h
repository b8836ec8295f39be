#pragma once
// Saves a stored file as it stood at a restore point of a backup folder on a
// worker thread (a thin shell over PointFileSave): its block lists are read
// from the files of the chain (stage Compiling), then the file is written
// exactly as `orvane-cli extract --point` writes it, and the log gets the
// lines the command line says. "Completed." only when the output is the
// stored data; blocks no file of the chain holds and blocks that fail their
// check are named in a "Completed with warnings" status. The window's stop
// command ends it before the next block.

#include <QByteArray>
#include <QString>
#include <memory>
#include <string>

#include "BackupSet.h"
#include "PointFileSave.h"
#include "TaskThread.h"

class SavePointFileThread : public TaskThread {
    Q_OBJECT
public:
    struct Target {
        std::shared_ptr<const orvane::BackupSet> set;
        const orvane::RestorePoint* point = nullptr;   // a point of `set`
        std::string path;          // the stored file's path in the point's own file
        std::string setName;       // the folder, for messages
        QByteArray output;         // local 8-bit path
    };

    explicit SavePointFileThread(Target target);

    // The status for how the save ended, as the window shows it.
    static QString StatusText(const orvane::PointFileSave& save, uint64_t length, bool cutShort);

signals:
    void UpdateLog(QString text);

protected:
    void work() override;
    void reportLine(const QString& line) override { emit UpdateLog(line); }

private:
    // "folder (point 3, Job.vib)".
    std::string pointName() const;
    void finish(const QString& status, int progress);

    Target target_;
};
