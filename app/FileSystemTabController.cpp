/*
 * Runs one explorer page over a disk read through a StoredFileReader: a folder tree, a file table,
 * a counts strip and the task log. Opening the disk lists its partitions, a partition reads its
 * root folder, a folder reads itself; each read is a worker started through startWorker_ whose
 * signals come back to slots here. showFolder is where results meet: it sorts the entries, grows
 * the tree, swaps in a new table model and selects a row a search revealed. partitionTypes_, keyed
 * by first LBA, gives every later read the type code of its own partition.
 */
#include "FileSystemTabController.h"

#include <QAction>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QProgressBar>
#include <QSplitter>
#include <QTableView>
#include <QTextEdit>
#include <QToolBar>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>

#include "CheckFileThread.h"
#include "CountedNoun.h"
#include "ExplorerTreeItem.h"
#include "ExplorerWidgets.h"
#include "FileDisplayModel.h"
#include "NameSanitiser.h"
#include "NodeTree.h"
#include "OpenDiskFolderThread.h"
#include "OpenPartitionsThread.h"
#include "OpenRootFolderThread.h"
#include "SaveNodeThread.h"
#include "TaskPane.h"
#include "TaskThread.h"
#include "WindowDialogs.h"

namespace {

// Items of 20 pixels, the same height as the table's rows.
const char* const kTreeStyle = "QTreeView::item{height:20px; padding:0px;}";

// Folders first, then files; names compared byte by byte.
bool ListedBefore(const orvane::NodeEntry& a, const orvane::NodeEntry& b)
{
    // Example: folder "zeta" comes before file "alpha"; among files "B" comes before "a", as 0x42
    // is below 0x61.
    if (a.isFolder != b.isFolder)
        return a.isFolder;
    return a.name < b.name;
}

} // namespace

FileSystemTabController::FileSystemTabController(const WindowContext& context, TaskPane* tasks,
                                                 std::function<void(TaskThread*)> startWorker,
                                                 std::function<bool()> compiling,
                                                 std::shared_ptr<orvane::StoredFileReader> reader, QWidget* window)
    : QObject(window), context_(context), tasks_(tasks), startWorker_(std::move(startWorker)),
      compiling_(std::move(compiling)), reader_(std::move(reader)), window_(window), folders_(this)
{
    // Both registrations run before any worker can emit records or tree items across threads;
    // repeated calls only find the static already set.
    orvane::app::RegisterTreeItemMetaType();
    orvane::app::RegisterNodeRecordMetaTypes();
    buildPage();
}

// ---------------------------------------------------------------- construction

void FileSystemTabController::buildPage()
{
    // A main window used as a plain widget, so the page can be embedded and still carry a tool
    // bar.
    auto* inner = new QMainWindow();
    inner->setWindowFlags(Qt::Widget);
    page_ = inner;

    tree_ = new QTreeView();
    tree_->setObjectName(QStringLiteral("FileSystem Tree"));
    tree_->setStyleSheet(QString::fromLatin1(kTreeStyle));
    tree_->setHeaderHidden(true);
    tree_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tree_->setModel(folders_.model());
    connect(tree_, &QTreeView::doubleClicked, this, &FileSystemTabController::OpenFileSystemTree);

    fileTable_ = orvane::app::MakeExplorerTable();
    // An empty model at first, so fileModel and showCounts have a model before any folder is read.
    fileTable_->setModel(new FileDisplayModel(fileTable_));
    connect(fileTable_, &QTableView::doubleClicked, this, &FileSystemTabController::OpenFolderFromTable);
    // Enter opens the current row as a double click does (eventFilter); the
    // view's own "activated" also follows a double click, so it is not used.
    fileTable_->installEventFilter(this);
    // The tree is filtered too, for Enter and the right arrow (treeKeyPressed).
    tree_->installEventFilter(this);
    connect(fileTable_, &QTableView::customContextMenuRequested, this, &FileSystemTabController::showFileTableMenu);

    auto* browse = new QWidget();
    auto* browseLayout = new QVBoxLayout(browse);
    browseLayout->setContentsMargins(0, 0, 0, 0);
    auto* panes = new QSplitter(Qt::Horizontal);
    panes->addWidget(tree_);
    panes->addWidget(fileTable_);
    panes->setSizes({250, 800});
    browseLayout->addWidget(panes);

    auto* strip = new QWidget();
    strip->setMaximumHeight(20);
    auto* stripLayout = new QHBoxLayout(strip);
    stripLayout->setContentsMargins(0, 0, 0, 0);
    // The task pane's status label and progress bar move into this strip: adding them to the
    // layout reparents them.
    tasks_->statusLabel()->setFrameStyle(QFrame::Box | QFrame::Sunken);
    countsLabel_ = new QLabel();
    countsLabel_->setFrameStyle(QFrame::Box | QFrame::Sunken);
    tasks_->progressBar()->setMaximumWidth(200);
    stripLayout->addWidget(countsLabel_, 1);
    stripLayout->addWidget(tasks_->statusLabel(), 1);
    stripLayout->addWidget(tasks_->progressBar(), 1);
    browseLayout->addWidget(strip);

    auto* vertical = new QSplitter(Qt::Vertical);
    vertical->addWidget(browse);
    vertical->addWidget(tasks_->log());
    vertical->setSizes({800, 150});
    inner->setCentralWidget(vertical);

    QToolBar* bar = orvane::app::MakeExplorerToolBar(QStringLiteral("File System Explorer ToolBar"), inner);
    orvane::app::AddExplorerTool(bar, QStringLiteral(":icons/copy.png"), QStringLiteral("Save File"), this,
                                 &FileSystemTabController::SaveSelectedFile);
    orvane::app::AddExplorerTool(bar, QStringLiteral(":icons/hashfiles.png"), QStringLiteral("Check File"), this,
                                 &FileSystemTabController::CheckSelectedFile);
    auto* spacer = new QWidget(bar);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Kept so that addTool inserts later tools above the spacer, after Save and Check.
    spacer_ = bar->addWidget(spacer);
    toolBar_ = bar;
    inner->addToolBar(Qt::RightToolBarArea, bar);
}

void FileSystemTabController::addTool(QAction* action)
{
    // tools_ also fills the table's context menu after its separator.
    toolBar_->insertAction(spacer_, action);
    tools_.append(action);
}

FileDisplayModel* FileSystemTabController::fileModel() const
{
    // Null while the table's model is not a FileDisplayModel.
    return qobject_cast<FileDisplayModel*>(fileTable_->model());
}

// ---------------------------------------------------------------- opening

void FileSystemTabController::openImage(const QString& path)
{
    openDisk(QStringLiteral(":icons/database.svg"), path);
}

void FileSystemTabController::openStoredDisk(orvane::BackupStorage* storage, const orvane::DirItemRecord& record,
                                             const QString& name)
{
    // storage_ is set only for a stored disk; CheckSelectedFile uses it to choose which busy test
    // applies.
    storage_ = storage;
    item_ = record;
    openDisk(QStringLiteral(":icons/veeam.png"), name);
}

void FileSystemTabController::openDisk(const QString& icon, const QString& name)
{
    folders_.addDisk(icon, name);
    showCounts();
}

// ---------------------------------------------------------------- workers

bool FileSystemTabController::refuseWhileCompiling()
{
    if (!compiling_())
        return false;
    // The read is dropped, not queued; the user opens the item again once the list is ready.
    tasks_->appendLog(QStringLiteral("The block list is being compiled; the disk opens when it is ready."));
    return true;
}

bool FileSystemTabController::refuseWhileBusy(bool busy)
{
    // Only a box; the caller does the refusing.
    if (busy)
        context_.dialogs().inform(window_, QMessageBox::Information, QStringLiteral("System Status"),
                                  QStringLiteral("Another Task is Running."));
    return busy;
}

// A read of the disk's tree: the explorer waits with the wait cursor.
void FileSystemTabController::startRead(TaskThread* worker)
{
    // The cursor comes back in addPartition, in PartitionsRead, in showFolder or when a folder
    // read finishes with no worker left running.
    window_->setCursor(Qt::WaitCursor);
    startWorker_(worker);
}

// ---------------------------------------------------------------- tree

void FileSystemTabController::OpenFileSystemTree(QModelIndex index)
{
    TREE_ITEM tree;
    if (!index.isValid() || !orvane::app::TreeItemOf(folders_.model()->itemFromIndex(index), tree))
        return;
    switch (tree.kind) {
    case TREE_ITEM::Partition:
        openRootFolder(index);
        break;
    case TREE_ITEM::Folder:
        openFolder(index);
        break;
    case TREE_ITEM::Disk:
        // The partitions are listed only while the disk has no partition item under it.
        if (!folders_.disk()->hasChildren())
            openPartitions();
        break;
    default:
        break;
    }
}

void FileSystemTabController::openPartitions()
{
    if (refuseWhileCompiling())
        return;
    auto* worker = new OpenPartitionsThread(reader_);
    worker->setPeerDisks(peers_);
    connect(worker, &OpenPartitionsThread::UpdatePartitions, this,
            [this](const orvane::PartitionRecord& record, quint64 index) {
                // Items are made here, on the window's side, from the record the worker sends.
                addPartition(orvane::app::MakePartitionItem(record, index));
            });
    connect(worker, &OpenPartitionsThread::UpdateData, tasks_, &TaskPane::appendLog);
    // The cursor comes back also when the table lists no partition.
    connect(worker, &OpenPartitionsThread::PartitionsRead, this, [this] {
        // The worker has opened the wrapper: asking for it reads nothing more.
        const std::string wrapper = reader_->wrapped().description();
        // "raw" means the disk has no wrapper, and the strip then leaves out "Disk in a ...".
        wrapper_ = wrapper == "raw" ? QString() : QString::fromUtf8(wrapper.c_str());
        window_->unsetCursor();
        showCounts();
    });
    startRead(worker);
}

void FileSystemTabController::addPartition(QStandardItem* item)
{
    // The first partition to arrive already ends the wait.
    window_->unsetCursor();
    TREE_ITEM tree;
    if (!orvane::app::TreeItemOf(item, tree) || !folders_.addPartition(item))
        return;
    // The partition listed last becomes the current one until another is opened.
    partitionLba_ = tree.firstLba;
    // Every later read inside this partition takes its type code from here (typeOfPartition).
    partitionTypes_[tree.firstLba] = uint16_t(tree.typeCode);
    tree_->expandAll();
    showCounts();
}

void FileSystemTabController::openRootFolder(const QModelIndex& index)
{
    TREE_ITEM tree;
    if (!orvane::app::TreeItemOf(folders_.model()->itemFromIndex(index), tree) || refuseWhileCompiling())
        return;
    // typeCode_ is also what typeOfPartition falls back to for a partition it does not know.
    partitionLba_ = tree.firstLba;
    typeCode_ = uint16_t(tree.typeCode);
    auto* worker = new OpenRootFolderThread(reader_, partitionLba_, typeCode_);
    worker->setPeerDisks(peers_);
    // true: the root's node is recorded in the tree when the read comes back.
    connectFolderRead(worker, true);
    startRead(worker);
}

void FileSystemTabController::openFolder(const QModelIndex& index)
{
    TREE_ITEM tree;
    if (!orvane::app::TreeItemOf(folders_.model()->itemFromIndex(index), tree))
        return;
    // The folder's own partition, whichever partition was opened last.
    partitionLba_ = tree.firstLba;
    // From the map, because typeCode_ may belong to a different partition opened later.
    typeCode_ = typeOfPartition(partitionLba_);
    readFolder(partitionLba_, tree.node, typeCode_);
}

void FileSystemTabController::readFolder(uint64_t partitionLba, uint64_t node, uint16_t typeCode)
{
    if (refuseWhileCompiling())
        return;
    auto* worker = new OpenDiskFolderThread(reader_, partitionLba, node, typeCode);
    worker->setPeerDisks(peers_);
    connectFolderRead(worker, false);
    startRead(worker);
}

void FileSystemTabController::connectFolderRead(QThread* thread, bool root)
{
    // Every caller passes a FolderReadThread subclass.
    auto* worker = static_cast<FolderReadThread*>(thread);
    connect(worker, &FolderReadThread::ReadComplete, this, [this, root](NodeRecordPtr node) {
        // The root is set before showFolder so that findFolder answers the root node with the
        // partition item.
        if (root && node)
            folders_.setRoot(node->partitionFirstLba, node->nodeNumber);
        showFolder(node);
    });
    connect(worker, &FolderReadThread::UpdateData, tasks_, &TaskPane::appendLog);
    // A later report on the files of the folder read marks incomplete rows and fills sizes.
    connect(worker, &FolderReadThread::FilesLookedAt, this, &FileSystemTabController::applyFilesLookedAt);
    // Also covers a read that ends without ReadComplete; the cursor stays while another worker
    // runs.
    connect(worker, &QThread::finished, this, [this] {
        if (!tasks_->hasRunningWorker())
            window_->unsetCursor();
    });
}

void FileSystemTabController::showFolder(NodeRecordPtr entry)
{
    if (!tasks_->hasRunningWorker())
        window_->unsetCursor();
    // A null record ends the read with the table and tree as they were.
    if (!entry)
        return;
    orvane::NodeRecord& node = *entry;
    // A folder's entry for itself (the NTFS root's ".") is the folder shown, not one of its files.
    node.entries.erase(std::remove_if(node.entries.begin(), node.entries.end(),
                                      [&node](const orvane::NodeEntry& e) {
                                          return e.node == node.nodeNumber && orvane::NodeTree::IsSelfOrParent(e);
                                      }),
                       node.entries.end());
    // Stable, so entries with equal keys keep the order the read gave them.
    std::stable_sort(node.entries.begin(), node.entries.end(), ListedBefore);

    // Null when the folder is not in the tree; the table still shows it, and the tree and the
    // counts' folder name are left out.
    QStandardItem* folder = folders_.findFolder(node.nodeNumber, node.partitionFirstLba);
    currentFolder_ = folder ? QPersistentModelIndex(folder->index()) : QPersistentModelIndex();
    if (folder)
        folders_.addFolderChildren(folder, node);

    auto* model = new FileDisplayModel(fileTable_);
    model->setRowCount(node.entries.size());
    model->setEntries(node);
    QAbstractItemModel* previous = fileTable_->model();
    fileTable_->setModel(model);
    // The old model is deleted only after the view holds the new one, so the view never refers to
    // a freed model.
    delete previous;
    fileTable_->resizeColumnsToContents();
    shownFolderNode_ = node.nodeNumber;
    shownFolderLba_ = node.partitionFirstLba;
    // A record that is not a folder leaves showsFolder_ false, and applyFilesLookedAt and
    // shownFolder then do nothing.
    showsFolder_ = node.isFolder;
    if (folder) {
        tree_->expand(folder->index());
        tree_->setCurrentIndex(folder->index());
    }
    // After the new model is in place, so the pending row is looked for among this folder's rows.
    selectPendingRow(node.nodeNumber);
    showCounts();
}

bool FileSystemTabController::shownFolder(uint64_t& partitionLba, uint16_t& typeCode, uint64_t& node) const
{
    // False until a folder has been shown.
    if (!showsFolder_)
        return false;
    partitionLba = shownFolderLba_;
    typeCode = typeOfPartition(shownFolderLba_);
    node = shownFolderNode_;
    return true;
}

void FileSystemTabController::revealEntry(uint64_t partitionLba, uint64_t root,
                                          const std::vector<orvane::FolderStep>& folders, uint64_t node)
{
    // Starts at the root's partition item; when the root is not in the tree, no tree items are
    // added and only the folder is read.
    QStandardItem* item = folders_.findFolder(root, partitionLba);
    uint64_t parent = root;
    for (const orvane::FolderStep& step : folders) {
        if (!item)
            break;
        item = folders_.addFolderChild(item, step.node, parent, partitionLba,
                                       QString::fromUtf8(step.name.data(), int(step.name.size())));
        // Example: root 5 and steps 30 then 41 add 30 under the partition and 41 under 30; parent
        // ends as 41, the folder that holds `node`.
        parent = step.node;
    }
    if (item)
        tree_->setCurrentIndex(item->index());
    // With no steps, the pending row is looked for in the root itself.
    pendingRow_ = std::make_pair(parent, node);
    readFolder(partitionLba, parent, typeOfPartition(partitionLba));
}

// The row a revealed entry stands in, once its folder is listed.
void FileSystemTabController::selectPendingRow(uint64_t folder)
{
    // A listing of any other folder leaves the pending row for the one it waits for.
    if (!pendingRow_ || pendingRow_->first != folder)
        return;
    const uint64_t wanted = pendingRow_->second;
    // Cleared before the search, so an entry that is not there is not looked for again.
    pendingRow_.reset();
    FileDisplayModel* model = fileModel();
    orvane::NodeEntry entry;
    for (int row = 0; model && model->entryAt(row, entry); ++row) {
        // "." and ".." may carry the wanted node; only the row with its own name is chosen.
        if (entry.node == wanted && !orvane::NodeTree::IsSelfOrParent(entry)) {
            fileTable_->setCurrentIndex(model->index(row, 0));
            fileTable_->scrollTo(model->index(row, 0));
            return;
        }
    }
}

void FileSystemTabController::applyFilesLookedAt(quint64 folder, const QSet<quint64>& notHeld,
                                                 const QHash<quint64, quint64>& sizes)
{
    FileDisplayModel* model = fileModel();
    // A report for a folder no longer shown is dropped.
    if (!model || !showsFolder_ || folder != shownFolderNode_)
        return;
    // The model's reset forgets the current row; the rows stay where they are.
    const QModelIndex current = fileTable_->currentIndex();
    model->setIncomplete(notHeld);
    model->setSizes(sizes);
    if (current.isValid())
        fileTable_->setCurrentIndex(model->index(current.row(), current.column()));
    // "has" for one file, "have" for more.
    if (!notHeld.isEmpty())
        tasks_->appendLog(QStringLiteral("%1 of this folder %2 data in blocks the backup does not hold (marked red).")
                              .arg(CountedNoun(quint64(notHeld.size()), QStringLiteral("file"), QStringLiteral("files")),
                                   notHeld.size() == 1 ? QStringLiteral("has") : QStringLiteral("have")));
}

void FileSystemTabController::showCounts()
{
    const int partitions = folders_.partitionCount();
    int folders = 0;
    int files = 0;
    if (FileDisplayModel* model = fileModel()) {
        orvane::NodeEntry entry;
        for (int row = 0; model->entryAt(row, entry); ++row) {
            // "." and ".." are neither folders nor files of the folder.
            if (orvane::NodeTree::IsSelfOrParent(entry))
                continue;
            ++(entry.isFolder ? folders : files);
        }
    }
    // Example: "Partitions: 2   Folders: 3   Files: 10".
    QString text = QStringLiteral("Partitions: %1   Folders: %2   Files: %3").arg(partitions).arg(folders).arg(files);
    if (!wrapper_.isEmpty())
        text = QStringLiteral("Disk in a %1   ").arg(wrapper_) + text;
    if (showsFolder_) {
        QStandardItem* folder = currentFolder_.isValid() ? folders_.model()->itemFromIndex(currentFolder_) : nullptr;
        text += QStringLiteral("   Node: %1").arg(shownFolderNode_);
        if (folder)
            text += QStringLiteral(" (%1)").arg(folder->text());
    }
    countsLabel_->setText(text);
}

// ---------------------------------------------------------------- file table

// Entries of the table belong to the folder shown, and folders to their own
// partition: each is read with its partition's type, not the last one opened.
uint16_t FileSystemTabController::typeOfPartition(uint64_t partitionLba) const
{
    const auto found = partitionTypes_.find(partitionLba);
    // An LBA not listed falls back to the type of the partition opened last.
    return found == partitionTypes_.end() ? typeCode_ : found->second;
}

// In the tree, as in the main window's: Enter opens the current item as a
// double click does, and the right arrow opens an item not read yet (one
// already read expands as usual).
bool FileSystemTabController::treeKeyPressed(int key)
{
    const QModelIndex current = tree_->currentIndex();
    if (!current.isValid())
        return false;
    // Also true of a folder read and found empty, so the right arrow reads such a folder again.
    const bool notReadYet = !tree_->model()->hasChildren(current);
    if (key == Qt::Key_Return || key == Qt::Key_Enter || (key == Qt::Key_Right && notReadYet)) {
        OpenFileSystemTree(current);
        // The key is used up, so the view does not also act on it.
        return true;
    }
    return false;
}

bool FileSystemTabController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == tree_ && event->type() == QEvent::KeyPress && treeKeyPressed(static_cast<QKeyEvent*>(event)->key()))
        return true;
    if (watched == fileTable_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            OpenFolderFromTable(fileTable_->currentIndex());
            // Consumed, so the table does not also move the current row.
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

bool FileSystemTabController::selectedEntry(orvane::NodeEntry& entry) const
{
    const FileDisplayModel* model = fileModel();
    const QModelIndex current = fileTable_->currentIndex();
    // False with no model, no current row, or a row past the entries.
    return model && current.isValid() && model->entryAt(current.row(), entry);
}

void FileSystemTabController::OpenFolderFromTable(QModelIndex index)
{
    FileDisplayModel* model = fileModel();
    orvane::NodeEntry entry;
    if (!model || !index.isValid() || !model->entryAt(index.row(), entry))
        return;
    // A file has no listing of its own: opening it would only empty the table.
    if (!entry.isFolder)
        return;
    // A "." or ".." row is a folder too, and reads the folder shown or its parent in the same
    // partition.
    readFolder(shownFolderLba_, entry.node, typeOfPartition(shownFolderLba_));
}

QMenu* FileSystemTabController::makeFileTableMenu()
{
    // Parented to the window for placement; showFileTableMenu owns it and deletes it once exec
    // returns.
    auto* menu = new QMenu(window_);
    connect(menu->addAction(QIcon(QStringLiteral(":icons/copy.png")), QStringLiteral("Save File")), &QAction::triggered,
            this, &FileSystemTabController::SaveSelectedFile);
    connect(menu->addAction(QIcon(QStringLiteral(":icons/hashfiles.png")), QStringLiteral("Check File")),
            &QAction::triggered, this, &FileSystemTabController::CheckSelectedFile);
    if (!tools_.isEmpty())
        menu->addSeparator();
    // Tools added through addTool come after Save and Check.
    menu->addActions(tools_);
    return menu;
}

void FileSystemTabController::showFileTableMenu(const QPoint& pos)
{
    std::unique_ptr<QMenu> menu(makeFileTableMenu());
    // exec blocks until the menu closes; `pos` is in the viewport's coordinates.
    menu->exec(fileTable_->viewport()->mapToGlobal(pos));
}

void FileSystemTabController::CheckSelectedFile()
{
    orvane::NodeEntry entry;
    if (!selectedEntry(entry))
        return;
    // For a stored disk any task of the window counts as busy; for an image, only this
    // controller's last check still running.
    if (refuseWhileBusy(storage_ ? context_.taskRuns() : (checkWorker_ && !checkWorker_->isFinished())))
        return;
    if (refuseWhileCompiling())
        return;
    // "." stands for the folder shown, ".." for its parent: both are checked as folders.
    auto* worker = new CheckFileThread(reader_, shownFolderLba_, typeOfPartition(shownFolderLba_), entry.node);
    worker->setPeerDisks(peers_);
    connect(worker, &CheckFileThread::UpdateLog, tasks_, &TaskPane::appendLog);
    connect(worker, &CheckFileThread::UpdateCurrentFile, tasks_->statusLabel(), &QLabel::setText);
    checkWorker_ = worker;
    startWorker_(worker);
}

void FileSystemTabController::SaveSelectedFile()
{
    orvane::NodeEntry entry;
    if (!selectedEntry(entry))
        return;
    // Saving "." or ".." would save under a name that is not the folder's own.
    if (orvane::NodeTree::IsSelfOrParent(entry)) {
        tasks_->appendLog(QStringLiteral("Select a folder by its own name to save it."));
        return;
    }
    // One save at a time per explorer.
    if (refuseWhileCompiling() || refuseWhileBusy(saveWorker_ && !saveWorker_->isFinished()))
        return;
    const QString shown = QString::fromUtf8(entry.name.data(), int(entry.name.size()));
    SaveNodeThread::Target target;
    target.partitionLba = shownFolderLba_;
    target.typeCode = typeOfPartition(shownFolderLba_);
    target.node = entry.node;
    target.isFolder = entry.isFolder;
    target.shownName = shown;
    if (entry.isFolder) {
        const QString folder = context_.dialogs().chooseSaveFolder(window_, QStringLiteral("Select Destination Folder"));
        if (folder.isEmpty())
            return;
        // The folder is made inside the chosen one under a name that cannot leave it.
        std::string reason;
        orvane::NameSanitiser names;
        // A non-empty `reason` means the name was changed, and the log says why.
        const std::string safe = names.Sanitise(entry.name, reason);
        // The new folder goes inside the chosen one, joined with '/'.
        target.destination = folder.toLocal8Bit() + '/' + QByteArray::fromStdString(safe);
        if (!reason.empty())
            tasks_->appendLog(QStringLiteral("%1 is saved as %2 (%3).")
                                  .arg(shown, QString::fromStdString(safe), QString::fromStdString(reason)));
    } else {
        const QString name = context_.dialogs().saveFileAs(window_, QStringLiteral("Select Output File"), shown);
        // A cancelled dialog, or an output that refuseBackupAsOutput turns down, ends the save.
        if (name.isEmpty() || context_.refuseBackupAsOutput(name, name.toLocal8Bit()))
            return;
        target.destination = name.toLocal8Bit();
    }
    auto* worker = new SaveNodeThread(reader_, target);
    worker->setPeerDisks(peers_);
    connect(worker, &SaveNodeThread::UpdateData, tasks_, &TaskPane::appendLog);
    connect(worker, &SaveNodeThread::SaveCompleted, this, [this](bool complete, QString summary) {
        // The box shows the worker's summary: information when every part was saved, a warning
        // otherwise.
        tasks_->refresh();
        context_.dialogs().inform(window_, complete ? QMessageBox::Information : QMessageBox::Warning,
                                  QStringLiteral("Save File"), summary);
    });
    saveWorker_ = worker;
    startWorker_(worker);
}
