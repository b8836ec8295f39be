#pragma once
// The explorer's "File System" tab: the tree of the disk, its partitions and
// the folders read so far, the file table of the folder last read, and the
// saves and checks of the chosen entry. Every read runs on a worker: the
// partitions, a partition's root folder, a folder, a save and a check. While
// the block list compiles the disk is not read (the compile replaces the
// reader's list): the tab says so instead.
//
// The tab's strip and log are the explorer's task pane: its status line,
// progress bar and log sit in this tab's page.

#include <QModelIndex>
#include <QObject>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QSet>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "BackupStorage.h"
#include "ExplorerNodeRecord.h"
#include "ExplorerTree.h"
#include "LvmPeerDisks.h"
#include "NodeWalk.h"
#include "StoredFileReader.h"
#include "WindowContext.h"
#include "DirItemRecord.h"

class FileDisplayModel;
class QAction;
class QLabel;
class QMenu;
class QPoint;
class QStandardItem;
class QStandardItemModel;
class QTableView;
class QThread;
class QToolBar;
class QTreeView;
class QWidget;
class TaskPane;
class TaskThread;

class FileSystemTabController : public QObject {
    Q_OBJECT
public:
    // `startWorker` registers a worker with the explorer and its window and starts it;
    // `compiling` says whether the block list compiles. The wait cursor and the
    // dialogs belong to `window`, the explorer.
    FileSystemTabController(const WindowContext& context, TaskPane* tasks, std::function<void(TaskThread*)> startWorker,
                            std::function<bool()> compiling, std::shared_ptr<orvane::StoredFileReader> reader,
                            QWidget* window);

    // The tab's page, with its panes, strip, log and toolbar; the explorer places it.
    QWidget* page() const { return page_; }
    QTreeView* tree() const { return tree_; }
    QStandardItemModel* treeModel() const { return folders_.model(); }
    QTableView* fileTable() const { return fileTable_; }
    FileDisplayModel* fileModel() const;
    QLabel* countsLabel() const { return countsLabel_; }
    QStandardItem* diskItem() const { return folders_.disk(); }
    // The first LBA of the partition last opened.
    uint64_t partitionLba() const { return partitionLba_; }

    // A local image: its disk item.
    void openImage(const QString& path);
    // A stored disk: its disk item, read through `storage`.
    void openStoredDisk(orvane::BackupStorage* storage, const orvane::DirItemRecord& record, const QString& name);
    // The disks stored beside this one, where its volume groups may continue;
    // every read of the disk is given them.
    void setPeerDisks(std::shared_ptr<orvane::LvmPeerDisks> peers) { peers_ = std::move(peers); }
    // The context menu of the file table at a row (the caller owns it).
    QMenu* makeFileTableMenu();
    // An action of another part of the explorer (Find, Export Listing): on
    // the tab's toolbar and at the end of the file table's menu.
    void addTool(QAction* action);

    // The folder the table shows and its partition: false when none is shown yet.
    bool shownFolder(uint64_t& partitionLba, uint16_t& typeCode, uint64_t& node) const;
    std::shared_ptr<orvane::LvmPeerDisks> peerDisks() const { return peers_; }
    // Opens the folder that `folders` lead to from `root`, the root folder of
    // the partition at `partitionLba`, with its folders added to the tree on
    // the way, and selects the row of `node` in the table once it is listed.
    void revealEntry(uint64_t partitionLba, uint64_t root, const std::vector<orvane::FolderStep>& folders, uint64_t node);

public slots:
    // A double click in the tree: lists the disk's partitions, or reads a partition's root or a folder.
    void OpenFileSystemTree(QModelIndex index);
    // A double click (or Enter) in the file table: reads the folder of that row.
    void OpenFolderFromTable(QModelIndex index);
    void CheckSelectedFile();
    void SaveSelectedFile();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    void showFileTableMenu(const QPoint& pos);

private:
    bool treeKeyPressed(int key);
    void buildPage();
    void openDisk(const QString& icon, const QString& name);
    bool refuseWhileCompiling();
    void startRead(TaskThread* worker);
    void openPartitions();
    void addPartition(QStandardItem* item);
    void openRootFolder(const QModelIndex& index);
    void openFolder(const QModelIndex& index);
    void readFolder(uint64_t partitionLba, uint64_t node, uint16_t typeCode);
    void connectFolderRead(QThread* worker, bool root);
    void showFolder(NodeRecordPtr entry);
    void applyFilesLookedAt(quint64 folder, const QSet<quint64>& notHeld, const QHash<quint64, quint64>& sizes);
    void showCounts();
    void selectPendingRow(uint64_t folder);
    bool selectedEntry(orvane::NodeEntry& entry) const;
    uint16_t typeOfPartition(uint64_t partitionLba) const;
    // "Another Task is Running." when `busy`.
    bool refuseWhileBusy(bool busy);

    WindowContext context_;
    TaskPane* tasks_;
    std::function<void(TaskThread*)> startWorker_;
    std::function<bool()> compiling_;
    std::shared_ptr<orvane::StoredFileReader> reader_;
    QString wrapper_;   // "VHDX file" once the partitions were read from a disk inside one; else empty
    std::shared_ptr<orvane::LvmPeerDisks> peers_;
    QWidget* window_;
    ExplorerTree folders_;
    orvane::BackupStorage* storage_ = nullptr;
    std::optional<orvane::DirItemRecord> item_;
    uint64_t partitionLba_ = 0;
    uint16_t typeCode_ = 0;
    std::map<uint64_t, uint16_t> partitionTypes_;   // partition first LBA -> its type code
    QPersistentModelIndex currentFolder_;
    uint64_t shownFolderNode_ = 0;
    uint64_t shownFolderLba_ = 0;
    bool showsFolder_ = false;
    std::optional<std::pair<uint64_t, uint64_t>> pendingRow_;   // folder node, entry node: selected once listed
    QList<QAction*> tools_;
    QPointer<QThread> saveWorker_;
    QPointer<QThread> checkWorker_;

    QWidget* page_ = nullptr;
    QToolBar* toolBar_ = nullptr;
    QAction* spacer_ = nullptr;       // tools added later go before it
    QTreeView* tree_ = nullptr;
    QTableView* fileTable_ = nullptr;
    QLabel* countsLabel_ = nullptr;
};
