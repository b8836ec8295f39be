#pragma once
// Writes the blockstore, decompressed, into one raw file on a worker thread:
// block i of the list fills bytes [i x block size, (i + 1) x block size).
// Mode 0 dumps the storage blockstore, mode 1 the rebuilt one.

#include <QByteArray>
#include <QString>
#include <QThread>

#include "BackupStorage.h"

class DumpBlockStoreThread : public QThread {
    Q_OBJECT
public:
    // `output` in the local 8-bit encoding.
    DumpBlockStoreThread(orvane::BackupStorage* storage, const QByteArray& output, int mode);

signals:
    void UpdateData(QString text);
    // 0 once the dump has been written.
    void ScanCompleted(int result);

protected:
    void run() override;

private:
    void dump();

    orvane::BackupStorage* storage_;
    QByteArray output_;
    int mode_;
};
