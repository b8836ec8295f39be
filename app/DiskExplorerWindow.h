#pragma once
// One virtual disk browsed in a tab of the main window: a local raw image, or
// a disk stored in the open backup. The "File System" tab
// (FileSystemTabController) holds the tree of the disk, its partitions and
// the folders read so far, and the file table of the folder last read; the
// "File Allocation" tab (BlockListController) shows a stored disk's block
// list with a preview of the chosen block. The window wires the two tabs, the
// task pane they share and the status bar of the stored disk.
//
// Every read of the disk runs on a worker (partitions, folders, saves, the
// block list's compile), except the one block the preview shows. Workers are
// registered with the main window and with this window's task pane, which
// shows their tasks: closing the tab stops and waits for them, and the reader
// they share lives as long as the last of them.

#include <QByteArray>
#include <QMainWindow>
#include <QPointer>
#include <QThread>
#include <map>
#include <memory>

#include "AllocationOutcomeMetaType.h"
#include "BackupSet.h"
#include "BackupStorage.h"
#include "LvmPeerDisks.h"
#include "StoredFileReader.h"
#include "WindowContext.h"
#include "DirItemRecord.h"

class BlockListController;
class BufferDisplayWidget;
class FileAllocationModel;
class FileDisplayModel;
class FileSystemTabController;
class FindController;
class ListingExportController;
class QLabel;
class QProgressBar;
class QStandardItem;
class QTabWidget;
class QTableView;
class QTextEdit;
class QTreeView;
class TaskPane;
class TaskThread;

class DiskExplorerWindow : public QMainWindow {
    Q_OBJECT
public:
    DiskExplorerWindow(const WindowContext& context, QWidget* parent = nullptr);
    ~DiskExplorerWindow() override;

    void setBackupPath(const QByteArray& path) { backupPath_ = path; }
    void setStorage(orvane::BackupStorage* storage) { storage_ = storage; }
    // The disks stored beside this one, where its volume groups may continue;
    // before the disk is read.
    void setPeerDisks(std::shared_ptr<orvane::LvmPeerDisks> peers);
    // A local image: 0, or -1 when it cannot be opened (logged).
    int openImage(const QString& path);
    void openStoredFile(const orvane::DirItemRecord& record);
    // A stored disk as it stood at `point` of `set` (named `setName` in
    // messages), read over the point's chain: the block lists are read on a
    // worker first. The allocation tab has no one list to show.
    void openPointFile(std::shared_ptr<const orvane::BackupSet> set, const orvane::RestorePoint* point,
                       const orvane::DirItemRecord& record, const std::string& setName);

    // True while a worker of this window runs.
    bool hasRunningWorker() const;
    // Asks every worker of this window to stop and waits for it.
    void stopWorkers();

    QTabWidget* tabs() const { return tabs_; }
    // The tab controllers: menus, toolbars and tests reach them directly.
    // The "File System" tab.
    FileSystemTabController* fileSystem() const { return fileSystem_; }
    // The "File Allocation" tab.
    BlockListController* blockList() const { return blockList_; }
    // Find (Ctrl+F) and Export Listing, on the "File System" tab.
    FindController* finder() const { return finder_; }
    ListingExportController* listingExport() const { return listingExport_; }
    QTreeView* tree() const;
    QTableView* fileTable() const;
    FileDisplayModel* fileModel() const;
    QLabel* countsLabel() const;
    QStandardItem* diskItem() const;
    QTableView* allocationTable() const;
    FileAllocationModel* allocationModel() const;
    BufferDisplayWidget* preview() const;
    QTextEdit* log() const;
    QLabel* statusLabel() const;
    // The log, status line, bar and workers of this tab's tasks.
    TaskPane* tasks() const { return tasks_; }
    QProgressBar* progressBar() const;
    QLabel* valueLabel(const QString& caption) const;
    const orvane::StoredFileReader& reader() const { return *reader_; }

signals:
    // A failed compile of the stored disk's block list: the main window's "File Error" box.
    void FileAllocationError(orvane::AllocationOutcome result);

private:
    void buildFileSystemTab();
    void buildAllocationTab();
    void buildStatusBar();
    void buildSearchTools();
    void startWorker(TaskThread* worker);
    void showStoredFileValues(const orvane::DirItemRecord& record, uint32_t blockSize);
    bool openingPoint() const { return pointWorker_ && !pointWorker_->isFinished(); }

    WindowContext context_;
    orvane::BackupStorage* storage_ = nullptr;
    std::shared_ptr<orvane::StoredFileReader> reader_;
    QByteArray backupPath_;
    TaskPane* tasks_ = nullptr;

    QTabWidget* tabs_ = nullptr;
    FileSystemTabController* fileSystem_ = nullptr;
    BlockListController* blockList_ = nullptr;
    FindController* finder_ = nullptr;
    ListingExportController* listingExport_ = nullptr;
    std::map<QString, QLabel*> values_;
    QPointer<QThread> pointWorker_;
};
