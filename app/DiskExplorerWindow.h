#pragma once
// One virtual disk browsed in a tab of the main window: a local raw image, or
// a disk stored in the open backup. The tree holds the disk, its partitions
// and the folders read so far; the file table lists the folder last read; the
// "File Allocation" tab (BlockListController) shows a stored disk's block
// list with a preview of the chosen block.
//
// Every read of the disk runs on a worker (partitions, folders, saves, the
// block list's compile), except the one block the preview shows. Workers are
// registered with the main window and with this window's task pane, which
// shows their tasks: closing the tab stops and waits for them, and the reader
// they share lives as long as the last of them.

#include <QByteArray>
#include <QList>
#include <QMainWindow>
#include <QModelIndex>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QSet>
#include <map>
#include <memory>
#include <optional>

#include "BackupStorage.h"
#include "BlockRecordList.h"
#include "ExplorerNodeRecord.h"
#include "ExplorerTree.h"
#include "StoredFileReader.h"
#include "WindowContext.h"
#include "DirItemRecord.h"

class BlockListController;
class BufferDisplayWidget;
class FileAllocationModel;
class FileDisplayModel;
class QLabel;
class QMenu;
class QProgressBar;
class QStandardItem;
class QStandardItemModel;
class QTabWidget;
class QTableView;
class QTextEdit;
class QThread;
class TaskPane;
class TaskThread;
class QToolButton;
class QTreeView;

class DiskExplorerWindow : public QMainWindow {
    Q_OBJECT
public:
    DiskExplorerWindow(const WindowContext& context, QWidget* parent = nullptr);
    ~DiskExplorerWindow() override;

    void setBackupPath(const QByteArray& path) { backupPath_ = path; }
    void setStorage(orvane::BackupStorage* storage);
    // A local image: 0, or -1 when it cannot be opened (logged).
    int openImage(const QString& path);
    void openStoredFile(const orvane::DirItemRecord& record);

    // True while a worker of this window runs.
    bool hasRunningWorker() const;
    // Asks every worker of this window to stop and waits for it.
    void stopWorkers();
    // The context menu of the file table at a row (the caller owns it).
    QMenu* makeFileTableMenu();

    QTabWidget* tabs() const { return tabs_; }
    QTreeView* tree() const { return tree_; }
    QStandardItemModel* treeModel() const { return folders_.model(); }
    QTableView* fileTable() const { return fileTable_; }
    FileDisplayModel* fileModel() const;
    // The "File Allocation" tab.
    BlockListController* blockList() const { return blockList_; }
    QTableView* allocationTable() const;
    FileAllocationModel* allocationModel() const;
    BufferDisplayWidget* preview() const;
    QTextEdit* log() const;
    QLabel* statusLabel() const;
    QLabel* countsLabel() const { return countsLabel_; }
    // The log, status line, bar and workers of this tab's tasks.
    TaskPane* tasks() const { return tasks_; }
    QProgressBar* progressBar() const;
    QLabel* valueLabel(const QString& caption) const;
    QStandardItem* diskItem() const { return folders_.disk(); }
    const orvane::StoredFileReader& reader() const { return *reader_; }
    uint64_t partitionLba() const { return partitionLba_; }

signals:
    // A failed compile of the stored disk's block list: the main window's "File Error" box.
    void FileAllocationError(int result);

public slots:
    void OpenPartitions();
    void OpenFolder(QModelIndex index);
    void OpenRootFolder(QModelIndex index);
    void OpenFolderFromTable(QModelIndex index);
    void OpenFileSystemTree(QModelIndex index);
    void UpdatePartitionItem(QStandardItem* item);
    void ShowFileSystemTableContextMenu(const QPoint& pos);
    void CheckSelectedFile();
    void SaveSelectedFile();
    void BrowseiNode(NodeRecordPtr entry);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildFileSystemTab();
    void buildAllocationTab();
    void buildStatusBar();
    void startWorker(TaskThread* worker);
    bool refuseWhileCompiling();
    void readFolder(uint64_t partitionLba, uint64_t node, uint16_t typeCode);
    void connectFolderRead(QThread* worker, bool root);
    void applyFilesLookedAt(quint64 folder, const QSet<quint64>& notHeld, const QHash<quint64, quint64>& sizes);
    void showCounts();
    bool selectedEntry(orvane::NodeEntry& entry) const;
    uint16_t typeOfPartition(uint64_t partitionLba) const;

    WindowContext context_;
    ExplorerTree folders_;
    orvane::BackupStorage* storage_ = nullptr;
    std::shared_ptr<orvane::StoredFileReader> reader_;
    QByteArray backupPath_;
    std::optional<orvane::DirItemRecord> item_;
    QString name_;
    uint64_t partitionLba_ = 0;
    uint16_t typeCode_ = 0;
    std::map<uint64_t, uint16_t> partitionTypes_;   // partition first LBA -> its type code
    QPersistentModelIndex currentFolder_;
    uint64_t shownFolderNode_ = 0;
    uint64_t shownFolderLba_ = 0;
    bool showsFolder_ = false;
    TaskPane* tasks_ = nullptr;
    QPointer<QThread> saveWorker_;
    QPointer<QThread> checkWorker_;

    QTabWidget* tabs_ = nullptr;
    QTreeView* tree_ = nullptr;
    QTableView* fileTable_ = nullptr;
    BlockListController* blockList_ = nullptr;
    QLabel* countsLabel_ = nullptr;
    std::map<QString, QLabel*> values_;
};
