/*
 * Turns the two dump commands into a DumpBlockStoreThread. The sparse command first asks the user
 * to confirm, and then both commands go through startDump with their sequence mode. startDump
 * refuses to start while a task runs, while no backup is open, or when the context refuses an
 * encrypted backup. It then asks for an output file named after the backup, refuses the backup
 * itself as output, and hands the worker to the window context. The worker's log lines go to the
 * context's log, and its NotWritten reason goes to a warning box.
 */
#include "BlockstoreDumpController.h"

#include <QFileInfo>

#include "BlockstoreDump.h"
#include "DumpBlockStoreThread.h"
#include "WindowDialogs.h"

BlockstoreDumpController::BlockstoreDumpController(const WindowContext& context, QObject* parent)
    : QObject(parent), context_(context)
{
}

void BlockstoreDumpController::DumpBlockStore()
{
    const QString question = QStringLiteral("BlockStore Sparse Dump will generate a raw unordered binary file. "
                                            "This Feature assumes result should be post processed by forensic tools. Continue ?");
    // Only an explicit No stops here; any other answer that ask returns goes on to the dump.
    if (context_.dialogs().ask(nullptr, QMessageBox::Warning, QStringLiteral("Block Store Sparse Dump Function"), question)
        == QMessageBox::No)
        return;
    // The rebuilt command has no such question and goes straight to startDump.
    startDump(orvane::BlockstoreDump::DefaultSequence);
}

void BlockstoreDumpController::DumpBlockStoreFull()
{
    startDump(orvane::BlockstoreDump::RebuiltSequence);
}

void BlockstoreDumpController::startDump(int mode)
{
    // One dump at a time: the dump is refused while the context reports either a task or a running
    // worker.
    if (context_.taskRuns() || context_.hasRunningWorker()) {
        context_.dialogs().inform(nullptr, QMessageBox::Information, QStringLiteral("System Status"),
                                  QStringLiteral("Another Task is Running."));
        return;
    }
    if (!context_.storage.IsOpen()) {
        context_.refuse(QStringLiteral("Block Store Dump"), QStringLiteral("Open a backup file before dumping its blockstore."));
        return;
    }
    if (context_.refuseEncrypted())
        return;
    // completeBaseName drops only the last suffix. A backup at "/d/host.img.bak" suggests
    // "host.img-blockstore.raw", or "host.img-blockstore-rebuilt.raw" in rebuilt mode. An empty
    // backup path suggests "blockstore.raw".
    const QString backup = QFileInfo(QString::fromLocal8Bit(context_.backupPath())).completeBaseName();
    const QString suggested = (backup.isEmpty() ? QStringLiteral("blockstore") : backup + QStringLiteral("-blockstore"))
        + (mode == orvane::BlockstoreDump::RebuiltSequence ? QStringLiteral("-rebuilt.raw") : QStringLiteral(".raw"));
    const QString name = context_.dialogs().saveFileAs(context_.window, QStringLiteral("Select Output File"), suggested);
    // An empty name, meaning no file was chosen, ends the command before any worker exists.
    if (name.isEmpty())
        return;
    // This local 8-bit path is what refuseBackupAsOutput compares against the backup, and what the
    // worker is given as its output.
    const QByteArray path = name.toLocal8Bit();
    if (context_.refuseBackupAsOutput(name, path))
        return;
    auto* worker = new DumpBlockStoreThread(&context_.storage, path, mode);
    connect(worker, &DumpBlockStoreThread::UpdateData, this, [this](const QString& line) { context_.log(line); });
    connect(worker, &DumpBlockStoreThread::NotWritten, this, [this](const QString& why) {
        context_.dialogs().inform(context_.window, QMessageBox::Warning, QStringLiteral("Block Store Dump"), why);
    });
    context_.start(worker);
}
