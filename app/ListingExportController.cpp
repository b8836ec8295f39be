/*
 * Offers three actions for exporting a CSV listing. The folder and partition actions both go
 * through start, which asks the file-system tab for the shown folder, refuses while an export
 * runs, asks for an output file and hands an ExportListingThread to startWorker. The stop action
 * is enabled only from start until that worker's thread finishes, and stop asks the worker's task
 * to end.
 */
#include "ListingExportController.h"

#include <QAction>
#include <QIcon>

#include "FileSystemTabController.h"
#include "TaskPane.h"
#include "WindowDialogs.h"

ListingExportController::ListingExportController(const WindowContext& context, TaskPane* tasks,
                                                 std::function<void(TaskThread*)> startWorker,
                                                 FileSystemTabController* fileSystem,
                                                 std::shared_ptr<orvane::StoredFileReader> reader, QWidget* window)
    : QObject(window), context_(context), tasks_(tasks), startWorker_(std::move(startWorker)), fileSystem_(fileSystem),
      reader_(std::move(reader)), window_(window)
{
    folderAction_ = new QAction(QIcon(QStringLiteral(":icons/save.png")), QStringLiteral("Export Listing of This Folder..."), this);
    partitionAction_ = new QAction(QIcon(QStringLiteral(":icons/partition.png")), QStringLiteral("Export Listing of the Partition..."), this);
    stopAction_ = new QAction(QIcon(QStringLiteral(":icons/stop16.png")), QStringLiteral("Stop Export"), this);
    stopAction_->setEnabled(false);
    connect(folderAction_, &QAction::triggered, this, &ListingExportController::exportFolder);
    connect(partitionAction_, &QAction::triggered, this, &ListingExportController::exportPartition);
    connect(stopAction_, &QAction::triggered, this, &ListingExportController::stop);
}

void ListingExportController::start(bool wholePartition)
{
    ExportListingThread::Target target;
    target.wholePartition = wholePartition;
    // Fails when no partition is open; on success it fills the partition's LBA, type code and
    // folder into the target.
    if (!fileSystem_->shownFolder(target.partitionLba, target.typeCode, target.folder)) {
        tasks_->appendLog(QStringLiteral("Open a partition first: the listing is of the folder shown or of its partition."));
        return;
    }
    // exporting() is true only while the worker exists and has not finished; a deleted worker
    // clears the QPointer.
    if (exporting()) {
        context_.dialogs().inform(window_, QMessageBox::Information, QStringLiteral("System Status"),
                                  QStringLiteral("Another Task is Running."));
        return;
    }
    const QString name = context_.dialogs().saveFileAs(window_, QStringLiteral("Export Listing"),
                                                       wholePartition ? QStringLiteral("partition.csv")
                                                                      : QStringLiteral("folder.csv"));
    // An empty name means the dialog was cancelled; a name that refuseBackupAsOutput refuses also
    // ends the export here.
    if (name.isEmpty() || context_.refuseBackupAsOutput(name, name.toLocal8Bit()))
        return;
    target.destination = name.toLocal8Bit();
    auto* worker = new ExportListingThread(reader_, target);
    worker->setPeerDisks(fileSystem_->peerDisks());
    connect(worker, &ExportListingThread::UpdateData, tasks_, &TaskPane::appendLog);
    connect(worker, &QThread::finished, this, [this] { stopAction_->setEnabled(false); });
    worker_ = worker;
    stopAction_->setEnabled(true);
    startWorker_(worker);
}

void ListingExportController::stop()
{
    // Does nothing when no export was started or its worker has been deleted.
    if (worker_)
        worker_->task()->RequestStop();
}
