#pragma once
// The "Storage Files" tree: root entries as the opening lists them, folders
// read when first opened (a double click, Enter, the right arrow or the
// expand arrow; once each, on a worker), and the context menu that saves a
// stored file.

#include <QModelIndex>
#include <QObject>
#include <QPersistentModelIndex>
#include <QPointer>
#include <memory>

#include "FolderTreeModel.h"
#include "LvmPeerDisks.h"
#include "PageRef.h"
#include "DirItemRecord.h"
#include "WindowContext.h"

class QMenu;
class QPoint;
class QStandardItem;
class QTreeView;
class SaveBlocksThread;

class FolderTreeController : public QObject {
    Q_OBJECT
public:
    // Builds the model and the view; the caller places the view.
    FolderTreeController(const WindowContext& context, QObject* parent);

    FolderTreeModel* model() const { return model_; }
    QTreeView* view() const { return view_; }

    // Empties the tree when another backup opens.
    void clear();
    // The context menu for `index` (the caller owns it), or nullptr when the
    // item offers none: stored files (types 2, 3, 5) offer "Save Stored File…"
    // and "Mount…".
    QMenu* makeContextMenu(const QModelIndex& index);
    // The stored files listed beside the item at `index`, as the disks a
    // volume group of the disk there may continue on.
    std::shared_ptr<orvane::LvmPeerDisks> peersOf(const QModelIndex& index) const;
    // "Save Stored File…": asks for an output file and dumps the whole stored
    // file of the tree item in whole blocks.
    void SaveStoredFile(const QModelIndex& index);
    // True while a stored file is being saved.
    bool isSavingStoredFile() const;

signals:
    // A stored disk (types 5 and 3) to browse in an explorer tab, with the
    // stored files of its folder as the disks its volume groups may continue on.
    void OpenStoredDisk(orvane::DirItemRecord record, std::shared_ptr<orvane::LvmPeerDisks> peers);
    // "Mount…" on a stored file: its path in the backup, "/disks/disk0.img".
    void MountRequested(QString storedPath);

public slots:
    // A double click: reads a folder's entries, or says why a file does not open.
    void OpenFolder(QModelIndex index);
    // A root entry of the opened backup.
    void UpdateFileSystemObjects(orvane::DirItemRecord record, int kind);
    // An entry of the folder last double-clicked.
    void UpdateFolderItem(QStandardItem* item);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    void showContextMenu(const QPoint& position);
    // Reads a folder's entries when the tree expands it the first time.
    void listFolder(const QModelIndex& index);

private:
    void openItem(const QModelIndex& index);
    void readFolder(const QModelIndex& index, orvane::PageRef children);
    void appendFolderItem(const QPersistentModelIndex& folder, QStandardItem* item);
    bool refuseWhileTaskRuns();
    // "/disks/disk0.img": the names of the item and the folders above it.
    QString storedPathOf(const QModelIndex& index) const;

    WindowContext context_;
    FolderTreeModel* model_ = nullptr;
    QTreeView* view_ = nullptr;
    QModelIndex currentIndex_;
    QPointer<SaveBlocksThread> saveWorker_;
};
