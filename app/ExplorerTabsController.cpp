/*
 * Opens disk explorers as tabs after the fixed tabs and closes them again. Each open builds a
 * DiskExplorerWindow, hands it its source and makes its tab current. Explorers of stored disks,
 * from the open backup or from a restore point, get the stored-disk name prefix plus a running
 * count; closeBackupTabs finds them by that prefix, so tabs of local images survive it. closeTab
 * keeps the fixed tabs and deletes every page it removes, and anyTaskRuns asks each explorer's own
 * task pane.
 */
#include "ExplorerTabsController.h"

#include "TaskPane.h"

#include <QTabWidget>

#include "BackupSet.h"
#include "DiskExplorerWindow.h"
#include "OpenFileAllocationThread.h"
#include "StoredDiskPeers.h"
#include "WindowDialogs.h"

namespace {

// Stored disks' explorers are named so: they close with the backup.
const QLatin1String kStoredDiskName("explorer");

// The explicit size reads every byte of the record's name, embedded nuls included.
QString utf8(const std::string& text)
{
    return QString::fromUtf8(text.data(), int(text.size()));
}

} // namespace

ExplorerTabsController::ExplorerTabsController(const WindowContext& context, QTabWidget* tabs, int firstTab,
                                               QObject* parent)
    : QObject(parent), context_(context), tabs_(tabs), firstTab_(firstTab)
{
    connect(tabs_, &QTabWidget::tabCloseRequested, this, &ExplorerTabsController::closeTab);
}

void ExplorerTabsController::openVirtualDiskFile()
{
    const QString path = context_.dialogs().openFileRemembered(
        context_.window, QStringLiteral("Select Virtual Disk file"),
        QStringLiteral("Disk images (*.img *.raw *.dd *.bin *.vhdx *.vhd);;All files (*)"));
    if (!path.isEmpty())
        openVirtualDiskPath(path);
}

DiskExplorerWindow* ExplorerTabsController::openVirtualDiskPath(const QString& path)
{
    // Parented to the main window until addTab gives it to the tab widget.
    auto* explorer = new DiskExplorerWindow(context_, context_.window);
    explorer->openImage(path);
    addTab(explorer, path);
    return explorer;
}

DiskExplorerWindow* ExplorerTabsController::newStoredDiskExplorer()
{
    auto* explorer = new DiskExplorerWindow(context_, context_.window);
    // Example: the first two stored disks are named explorer0 and explorer1; the count restarts
    // only in closeBackupTabs.
    explorer->setObjectName(kStoredDiskName + QString::number(storedDiskCount_++));
    return explorer;
}

DiskExplorerWindow* ExplorerTabsController::openStoredDisk(const orvane::DirItemRecord& record,
                                                           std::shared_ptr<orvane::LvmPeerDisks> peers)
{
    // When refuseEncrypted says no, nothing is built and the caller gets null.
    if (context_.refuseEncrypted())
        return nullptr;
    DiskExplorerWindow* explorer = newStoredDiskExplorer();
    // Only explorers of the open backup's stored disks report allocation errors into the "File
    // Error" box.
    connect(explorer, &DiskExplorerWindow::FileAllocationError, this, &ExplorerTabsController::ShowFileAllocationError);
    explorer->setBackupPath(context_.backupPath());
    explorer->setStorage(&context_.storage);
    addTab(explorer, utf8(record.name()));
    explorer->setPeerDisks(std::move(peers));
    explorer->openStoredFile(record);
    return explorer;
}

DiskExplorerWindow* ExplorerTabsController::openPointDisk(std::shared_ptr<const orvane::BackupSet> set,
                                                          const orvane::RestorePoint* point,
                                                          const orvane::DirItemRecord& record, const QString& folder)
{
    DiskExplorerWindow* explorer = newStoredDiskExplorer();
    // Example: a record named disk.vhdx at point 3 is labelled "disk.vhdx (point 3)".
    addTab(explorer, QStringLiteral("%1 (point %2)").arg(utf8(record.name())).arg(point->number));
    // The peers read `set` here, before the next line moves it into the explorer; swapping the two
    // would hand AtPoint an empty pointer.
    explorer->setPeerDisks(orvane::StoredDiskPeers::AtPoint(set, *point, set->MachineFilePath(*point, record.name()),
                                                            orvane::BlockCheck::Default));
    explorer->openPointFile(std::move(set), point, record, folder.toLocal8Bit().toStdString());
    return explorer;
}

void ExplorerTabsController::addTab(DiskExplorerWindow* explorer, const QString& label)
{
    tabs_->addTab(explorer, label);
    tabs_->setCurrentWidget(explorer);
}

void ExplorerTabsController::closeTab(int index)
{
    // Fixed tabs and indexes past the last tab are ignored.
    if (index < firstTab_ || index >= tabs_->count())
        return;
    QWidget* page = tabs_->widget(index);
    tabs_->removeTab(index);
    // removeTab leaves the page alive, so it is freed here.
    delete page;
}

void ExplorerTabsController::closeBackupTabs()
{
    // Backwards, so closing tab i does not shift the indexes still to be visited.
    for (int i = tabs_->count() - 1; i >= firstTab_; --i) {
        QWidget* page = tabs_->widget(i);
        if (page && page->objectName().startsWith(kStoredDiskName))
            closeTab(i);
    }
    // Every stored-disk explorer is gone, so names start from explorer0 again.
    storedDiskCount_ = 0;
}

void ExplorerTabsController::closeAll()
{
    for (int i = tabs_->count() - 1; i >= firstTab_; --i)
        closeTab(i);
}

bool ExplorerTabsController::anyTaskRuns() const
{
    for (int i = firstTab_; i < tabs_->count(); ++i)
        if (auto* explorer = qobject_cast<DiskExplorerWindow*>(tabs_->widget(i)); explorer && explorer->tasks()->anyTaskRuns())
            return true;
    return false;
}

void ExplorerTabsController::ShowFileAllocationError(orvane::AllocationOutcome result)
{
    // An outcome with no error text shows no box.
    const QString text = OpenFileAllocationThread::ErrorText(result);
    if (!text.isEmpty())
        context_.dialogs().inform(context_.window, QMessageBox::Warning, OpenFileAllocationThread::ErrorTitle(), text);
}
