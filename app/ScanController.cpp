/*
 * Runs the whole-file scan from the window. ScanVeeamFile refuses while another task runs or when
 * no backup is open. Otherwise it creates a ScanFileThread and wires its signals to the log, to
 * the folder tree and to this object's own table signals. It starts the thread through the context
 * and disables the button until scanCompleted enables it again. After a failed opening the window
 * records the failure with setOpeningFailure; VolumeErrorDetected then offers the scan through
 * offerScan, whose question depends on that failure.
 */
#include "ScanController.h"

#include <QToolButton>

#include "FolderTreeController.h"
#include "OpeningSequence.h"
#include "ScanFileThread.h"
#include "WindowDialogs.h"

ScanController::ScanController(const WindowContext& context, FolderTreeController* folders, QObject* parent)
    : QObject(parent), context_(context), folders_(folders)
{
}

void ScanController::enable(bool on)
{
    // The button may never have been set; enabling is then a no-op.
    if (button_)
        button_->setEnabled(on);
}

void ScanController::ScanVeeamFile()
{
    // The busy check comes first, so a running task is reported even when no backup is open.
    if (context_.taskRuns()) {
        context_.dialogs().inform(nullptr, QMessageBox::Information, QStringLiteral("System Status"),
                                  QStringLiteral("Another Task is Running."));
        return;
    }
    if (!context_.storage.IsOpen()) {
        context_.refuse(QStringLiteral("Scan Process"), QStringLiteral("Open a backup file before scanning it."));
        return;
    }
    // The thread works on the context's storage itself, so the storage must outlive the scan.
    auto* worker = new ScanFileThread(&context_.storage);
    connect(worker, &ScanFileThread::UpdateData, this, [this](const QString& line) { context_.log(line); });
    connect(worker, &ScanFileThread::UpdateTreeModel, folders_, &FolderTreeController::UpdateFileSystemObjects);
    // The thread's table and rebuild signals are forwarded as this object's own signals
    // (BlockstoreRead, Rebuilt, SlotsRead), while tree items go straight to the folder controller.
    connect(worker, &ScanFileThread::UpdateStorageTable, this, &ScanController::BlockstoreRead);
    connect(worker, &ScanFileThread::RebuildCounted, this, &ScanController::Rebuilt);
    connect(worker, &ScanFileThread::ScanCompleted, this, &ScanController::scanCompleted);
    connect(worker, &ScanFileThread::UpdateSlotsTableData, this, &ScanController::SlotsRead);
    context_.start(worker);
    // Disabled only once the thread is started, so a refusal above leaves the button as it was.
    enable(false);
}

// The summary already shows the rebuild (Rebuilt comes first): the box only closes the command.
void ScanController::scanCompleted(bool rebuilt, const QString& outcome)
{
    // Every end of a scan enables the button again, rebuilt or not.
    enable(true);
    if (!rebuilt) {
        context_.dialogs().inform(context_.window, QMessageBox::Information, QStringLiteral("Scan Process"),
                                  QStringLiteral("File is inconsistent or is not a Veeam Backup File.\n") + outcome);
        return;
    }
    context_.dialogs().inform(context_.window, QMessageBox::Information, QStringLiteral("Scan Process"),
                              QStringLiteral("File Scan Completed. Check For Available Object on Volume Tree.\n") + outcome);
}

QString ScanController::scanQuestion() const
{
    const QString size = QString::number(context_.storage.GetContainerSize());
    const QString scan = QStringLiteral("A scan reads the whole file (%1 bytes) for the metadata and data blocks of a "
                                        "Veeam backup and rebuilds its folder tree from what it finds; the file itself "
                                        "is not changed.\n\nScan the file now?")
                             .arg(size);
    // Only NotAContainer and SlotsDamaged have their own explanation; every other failure value
    // gets the "lists no metadata slots" text.
    switch (orvane::OpeningFailure(openingFailure_)) {
    case orvane::OpeningFailure::NotAContainer:
        return QStringLiteral("This file has no Veeam container header and no usable metadata slot: it is either "
                              "not a Veeam backup or one whose beginning is damaged.\n\n")
            + scan;
    case orvane::OpeningFailure::SlotsDamaged:
        return QStringLiteral("The container header is there, but both copies of its metadata slots are damaged: "
                              "its folders and block lists cannot be read.\n\n")
            + scan;
    default:
        return QStringLiteral("The container header lists no metadata slots: its folders and block lists cannot be "
                              "read.\n\n")
            + scan;
    }
}

void ScanController::offerScan()
{
    // The title tells a file with no container header apart from one whose metadata is damaged.
    const bool noContainer = orvane::OpeningFailure(openingFailure_) == orvane::OpeningFailure::NotAContainer;
    const QString title = noContainer ? QStringLiteral("Not a Veeam Backup File") : QStringLiteral("Critical Metadata Error");
    if (context_.dialogs().ask(context_.window, QMessageBox::Critical, title, scanQuestion()) == QMessageBox::Yes)
        ScanVeeamFile();
}

void ScanController::VolumeErrorDetected()
{
    const auto failure = orvane::OpeningFailure(openingFailure_);
    // An empty file or one that cannot be opened gets no offer and leaves the button as it is.
    if (failure == orvane::OpeningFailure::Empty || failure == orvane::OpeningFailure::CannotOpen)
        return;
    enable(true);
    offerScan();
}
