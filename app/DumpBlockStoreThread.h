#pragma once
// Writes the blockstore, decompressed, into one raw file on a worker thread:
// block i of the list fills bytes [i x block size, (i + 1) x block size).
// Mode 0 dumps the storage blockstore, mode 1 the rebuilt one.

#include <QByteArray>
#include <QString>

#include "BackupStorage.h"
#include "TaskThread.h"

class DumpBlockStoreThread : public TaskThread {
    Q_OBJECT
public:
    // `output` in the local 8-bit encoding.
    DumpBlockStoreThread(orvane::BackupStorage* storage, const QByteArray& output, int mode);

signals:
    void UpdateData(QString text);
    // A dump that wrote nothing: why, for the window's box.
    void NotWritten(QString why);

protected:
    void work() override;
    void reportLine(const QString& line) override { emit UpdateData(line); }

private:
    void notWritten(const QString& why);

    orvane::BackupStorage* storage_;
    QByteArray output_;
    int mode_;
};
