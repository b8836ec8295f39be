#include "FolderTreeController.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QTreeView>
#include <memory>

#include "DirItemMetaType.h"
#include "FolderTreeModel.h"
#include "OpenFolderThread.h"
#include "SaveBlocksThread.h"
#include "StoredDiskPeers.h"
#include "TreeItems.h"
#include "WindowDialogs.h"

FolderTreeController::FolderTreeController(const WindowContext& context, QObject* parent)
    : QObject(parent), context_(context)
{
    model_ = new FolderTreeModel(this);
    view_ = new QTreeView();
    view_->setObjectName(QStringLiteral("FileSystemTree"));
    view_->setHeaderHidden(true);
    // Names are never cut: the column is as wide as its widest row, and the
    // tree scrolls sideways when that is wider than the pane.
    view_->header()->setStretchLastSection(false);
    view_->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view_->setSelectionMode(QAbstractItemView::SingleSelection);
    view_->setFrameShape(QFrame::Panel);
    view_->setContextMenuPolicy(Qt::CustomContextMenu);
    view_->setModel(model_);
    connect(view_, &QTreeView::doubleClicked, this, &FolderTreeController::OpenFolder);
    connect(view_, &QTreeView::customContextMenuRequested, this, &FolderTreeController::showContextMenu);
    connect(model_, &FolderTreeModel::ListingRequested, this, &FolderTreeController::listFolder);
    view_->installEventFilter(this);
}

// Enter opens the current item as a double click does; the right arrow
// expands a folder, which lists it through the model.
bool FolderTreeController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == view_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            openItem(view_->currentIndex());
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

void FolderTreeController::openItem(const QModelIndex& index)
{
    if (!index.isValid())
        return;
    if (model_->hasChildren(index))
        view_->expand(index);
    OpenFolder(index);
}

void FolderTreeController::listFolder(const QModelIndex& index)
{
    orvane::DirItemRecord record;
    if (index.isValid() && orvane::app::DirItemOf(model_->itemFromIndex(index), record) && record.isFolder())
        readFolder(index, record.childrenRef());
}

void FolderTreeController::clear()
{
    model_->clear();
    currentIndex_ = QModelIndex();
}

void FolderTreeController::UpdateFileSystemObjects(orvane::DirItemRecord record, int kind)
{
    model_->appendRow(orvane::app::MakeTreeItem(record, kind));
}

void FolderTreeController::OpenFolder(QModelIndex index)
{
    if (!index.isValid())
        return;
    QStandardItem* item = model_->itemFromIndex(index);
    currentIndex_ = index;
    orvane::DirItemRecord record;
    if (!item || item->hasChildren() || !orvane::app::DirItemOf(item, record))
        return;
    orvane::BackupStorage& storage = context_.storage;
    namespace itemType = orvane::format::directory;
    switch (record.type()) {
    case itemType::kTypeFolder:
        // The folder expands as its entries arrive; a double click toggles it itself.
        readFolder(index, record.childrenRef());
        break;
    case itemType::kTypeStoredFile:
    case itemType::kTypeStoredFile5:
        // The compile of the disk's block list holds the backup: never under another task.
        if (context_.refuseWhileTaskRuns())
            return;
        if (record.type() == itemType::kTypeStoredFile && record.size() < storage.GetBlockSize()) {
            context_.dialogs().inform(context_.window, QMessageBox::Information, QStringLiteral("Unsupported File"),
                                      QStringLiteral("This Version does support only sparse files."));
            return;
        }
        emit OpenStoredDisk(record, peersOf(index));
        break;
    default:
        break;
    }
}

void FolderTreeController::readFolder(const QModelIndex& index, orvane::PageRef children)
{
    // A folder is read once, also while its first reading is still under way.
    if (model_->listing(index) != orvane::app::FolderListing::NotListed)
        return;
    model_->setListing(index, orvane::app::FolderListing::Listing);
    const QPersistentModelIndex target(index);
    auto* worker = new OpenFolderThread(&context_.storage, children.page, children.bank);
    // Items go under the folder that was opened, even when the user has
    // double-clicked another item since.
    connect(worker, &OpenFolderThread::UpdateTreeModel, this,
            [this, target](const orvane::DirItemRecord& record, int kind) {
                appendFolderItem(target, orvane::app::MakeTreeItem(record, kind));
            });
    // A folder whose reading failed is not read again on every expansion.
    connect(worker, &QThread::finished, this, [this, target] {
        if (target.isValid())
            model_->setListing(target, orvane::app::FolderListing::Listed);
    });
    connect(worker, &OpenFolderThread::UpdateData, this, [this](QString text) { context_.log(text); });
    context_.start(worker);
}

void FolderTreeController::UpdateFolderItem(QStandardItem* item)
{
    appendFolderItem(QPersistentModelIndex(currentIndex_), item);
}

void FolderTreeController::appendFolderItem(const QPersistentModelIndex& folder, QStandardItem* item)
{
    QStandardItem* parent = folder.isValid() ? model_->itemFromIndex(folder) : nullptr;
    if (!parent) {
        delete item;   // the tree was cleared (another backup opened) while the folder was read
        return;
    }
    parent->appendRow(item);
    view_->expand(folder);
}

QMenu* FolderTreeController::makeContextMenu(const QModelIndex& index)
{
    orvane::DirItemRecord record;
    if (!index.isValid() || !orvane::app::DirItemOf(model_->itemFromIndex(index), record) || !record.isStoredFile())
        return nullptr;
    const QPersistentModelIndex target(index);
    QMenu* menu = context_.saveStoredFileMenu([this, target] { SaveStoredFile(target); });
    connect(menu->addAction(QStringLiteral("Mount\u2026")), &QAction::triggered, this,
            [this, target] { emit MountRequested(storedPathOf(target)); });
    return menu;
}

std::shared_ptr<orvane::LvmPeerDisks> FolderTreeController::peersOf(const QModelIndex& index) const
{
    std::vector<orvane::DirItemRecord> beside;
    const QModelIndex folder = index.parent();
    QStandardItem* parent = folder.isValid() ? model_->itemFromIndex(folder) : model_->invisibleRootItem();
    orvane::DirItemRecord record;
    for (int row = 0; parent && row < parent->rowCount(); ++row)
        if (orvane::app::DirItemOf(parent->child(row), record))
            beside.push_back(record);
    orvane::app::DirItemOf(model_->itemFromIndex(index), record);
    const std::string name = record.name();
    return orvane::StoredDiskPeers::InFolder(context_.storage, beside, storedPathOf(folder).toStdString(), name,
                                             orvane::BlockCheck::Default);
}

QString FolderTreeController::storedPathOf(const QModelIndex& index) const
{
    QString path;
    orvane::DirItemRecord record;
    for (QModelIndex at = index; at.isValid(); at = at.parent())
        if (orvane::app::DirItemOf(model_->itemFromIndex(at), record)) {
            const std::string name = record.name();
            path.prepend(QLatin1Char('/') + QString::fromUtf8(name.data(), int(name.size())));
        }
    return path;
}

void FolderTreeController::showContextMenu(const QPoint& position)
{
    WindowContext::showMenu(makeContextMenu(view_->indexAt(position)), view_, position);
}

bool FolderTreeController::isSavingStoredFile() const
{
    return saveWorker_ && !saveWorker_->isFinished();
}

// The save holds the backup, so it must not start under another task, nor
// under one that was asked to stop and has not ended yet.
bool FolderTreeController::refuseWhileTaskRuns()
{
    return context_.refuseWhileTaskRuns(isSavingStoredFile());
}

void FolderTreeController::SaveStoredFile(const QModelIndex& index)
{
    orvane::DirItemRecord record;
    if (!index.isValid() || !orvane::app::DirItemOf(model_->itemFromIndex(index), record) || !record.isStoredFile())
        return;
    if (refuseWhileTaskRuns() || context_.refuseEncrypted())
        return;
    const std::string storedName = record.name();
    const QString name = context_.dialogs().saveFileAs(context_.window, QStringLiteral("Select Output File"),
                                                       QString::fromUtf8(storedName.data(), int(storedName.size())));
    // The dialog ran an event loop: a task may have started meanwhile.
    if (name.isEmpty() || refuseWhileTaskRuns())
        return;
    const QByteArray path = name.toLocal8Bit();
    if (context_.refuseBackupAsOutput(name, path))
        return;
    auto* worker = new SaveBlocksThread(&context_.storage, path, 0, record.size(), record.tableRef());
    connect(worker, &SaveBlocksThread::UpdateLog, this, [this](QString text) { context_.log(text); });
    saveWorker_ = worker;
    context_.start(worker);
}
