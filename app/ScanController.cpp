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
    if (button_)
        button_->setEnabled(on);
}

void ScanController::ScanVeeamFile()
{
    if (context_.taskRuns()) {
        context_.dialogs().inform(nullptr, QMessageBox::Information, QStringLiteral("System Status"),
                                  QStringLiteral("Another Task is Running."));
        return;
    }
    if (!context_.storage.IsOpen()) {
        context_.log(QStringLiteral("Open a backup file before scanning it."));
        return;
    }
    auto* worker = new ScanFileThread(&context_.storage);
    connect(worker, &ScanFileThread::UpdateData, this, [this](const QString& line) { context_.log(line); });
    connect(worker, &ScanFileThread::UpdateTreeModel, folders_, &FolderTreeController::UpdateFileSystemObjects);
    connect(worker, &ScanFileThread::UpdateStorageTable, this, &ScanController::BlockstoreRead);
    connect(worker, &ScanFileThread::ScanCompleted, this, &ScanController::scanCompleted);
    connect(worker, &ScanFileThread::UpdateSlotsTableData, this, &ScanController::SlotsRead);
    context_.start(worker);
    enable(false);
}

void ScanController::scanCompleted(bool rebuilt)
{
    enable(true);
    if (!rebuilt) {
        context_.dialogs().inform(context_.window, QMessageBox::Information, QStringLiteral("Scan Process"),
                                  QStringLiteral("File is inconsistent or is not a Veeam Backup File."));
        return;
    }
    context_.dialogs().inform(context_.window, QMessageBox::Information, QStringLiteral("Scan Process"),
                              QStringLiteral("File Scan Completed. Check For Available Object on Volume Tree."));
    emit Rebuilt();
}

void ScanController::offerScan()
{
    if (context_.dialogs().ask(context_.window, QMessageBox::Critical, QStringLiteral("Critical Metadata Error"),
                               QStringLiteral("Slots Record Corruption. Proceed to File Analysis ?"))
        == QMessageBox::Yes)
        ScanVeeamFile();
}

void ScanController::VolumeErrorDetected()
{
    const auto failure = orvane::OpeningFailure(openingFailure_);
    if (failure == orvane::OpeningFailure::Empty || failure == orvane::OpeningFailure::CannotOpen)
        return;
    enable(true);
    offerScan();
}
