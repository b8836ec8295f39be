#include "DiskExplorerWindow.h"

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QScrollBar>
#include <QKeyEvent>
#include <QSplitter>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QTextEdit>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>

#include "BlockListController.h"
#include "BufferDisplayWidget.h"
#include "ExplorerWidgets.h"
#include "CheckFileThread.h"
#include "ExplorerTree.h"
#include "ExplorerTreeItem.h"
#include "FileAllocationModel.h"
#include "FileBlocks.h"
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

const char* const kTreeStyle = "QTreeView::item{height:20px; padding:0px;}";

// Folders first, then files; names compared byte by byte.
bool ListedBefore(const orvane::NodeEntry& a, const orvane::NodeEntry& b)
{
    if (a.isFolder != b.isFolder)
        return a.isFolder;
    return a.name < b.name;
}

} // namespace

DiskExplorerWindow::DiskExplorerWindow(const WindowContext& context, QWidget* parent)
    : QMainWindow(parent), context_(context), folders_(this), reader_(std::make_shared<orvane::StoredFileReader>())
{
    orvane::app::RegisterTreeItemMetaType();
    orvane::app::RegisterNodeRecordMetaTypes();
    tasks_ = new TaskPane(800, this);
    tabs_ = new QTabWidget();
    buildFileSystemTab();
    buildAllocationTab();
    auto* central = new QWidget(this);
    auto* layout = new QHBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(tabs_);
    setCentralWidget(central);
    buildStatusBar();
}

DiskExplorerWindow::~DiskExplorerWindow()
{
    stopWorkers();
}

// ---------------------------------------------------------------- construction

void DiskExplorerWindow::buildFileSystemTab()
{
    auto* inner = new QMainWindow();
    inner->setWindowFlags(Qt::Widget);

    tree_ = new QTreeView();
    tree_->setObjectName(QStringLiteral("FileSystem Tree"));
    tree_->setStyleSheet(QString::fromLatin1(kTreeStyle));
    tree_->setHeaderHidden(true);
    tree_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tree_->setModel(folders_.model());
    connect(tree_, &QTreeView::doubleClicked, this, &DiskExplorerWindow::OpenFileSystemTree);

    fileTable_ = orvane::app::MakeExplorerTable();
    fileTable_->setModel(new FileDisplayModel(fileTable_));
    connect(fileTable_, &QTableView::doubleClicked, this, &DiskExplorerWindow::OpenFolderFromTable);
    // Enter opens the current row as a double click does (eventFilter); the
    // view's own "activated" also follows a double click, so it is not used.
    fileTable_->installEventFilter(this);
    connect(fileTable_, &QTableView::customContextMenuRequested, this, &DiskExplorerWindow::ShowFileSystemTableContextMenu);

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
                                 &DiskExplorerWindow::SaveSelectedFile);
    orvane::app::AddExplorerTool(bar, QStringLiteral(":icons/hashfiles.png"), QStringLiteral("Check File"), this,
                                 &DiskExplorerWindow::CheckSelectedFile);
    auto* spacer = new QWidget(bar);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    bar->addWidget(spacer);
    inner->addToolBar(Qt::RightToolBarArea, bar);
    tabs_->addTab(inner, QStringLiteral("File System"));
}

void DiskExplorerWindow::buildAllocationTab()
{
    blockList_ = new BlockListController(context_, tasks_, [this](TaskThread* worker) { startWorker(worker); }, reader_, this);
    connect(blockList_, &BlockListController::Compiling, this, [this] { tree_->setEnabled(false); });
    connect(blockList_, &BlockListController::ListReady, this, [this](quint64 available) {
        valueLabel(QStringLiteral("Avail"))->setText(QString::number(available));
        if (available > 0)
            tree_->setEnabled(true);
    });
    connect(blockList_, &BlockListController::FileAllocationError, this, &DiskExplorerWindow::FileAllocationError);
    tabs_->addTab(blockList_->page(), QStringLiteral("File Allocation"));
}

QTableView* DiskExplorerWindow::allocationTable() const
{
    return blockList_->table();
}

FileAllocationModel* DiskExplorerWindow::allocationModel() const
{
    return blockList_->model();
}

BufferDisplayWidget* DiskExplorerWindow::preview() const
{
    return blockList_->preview();
}

void DiskExplorerWindow::buildStatusBar()
{
    const struct {
        const char* caption;
        const char* description;
        int stretch;
    } fields[] = {
        {"Current File", "Actual Record File Name", 1},
        {"Size", "File Size Storage", 0},
        {"Blocks", "", 0},
        {"Avail", "Available Blocks on Storage", 0},
        {"Root", "Actual File Root Record on Storage", 0},
        {"Slot", "Actual File Slot on Storage", 0},
    };
    for (const auto& field : fields) {
        auto* caption = new QLabel(QString::fromLatin1(field.caption), this);
        auto* value = new QLabel(this);
        value->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        value->setAccessibleDescription(QString::fromLatin1(field.description));
        statusBar()->addPermanentWidget(caption);
        statusBar()->addPermanentWidget(value, field.stretch);
        values_[QString::fromLatin1(field.caption)] = value;
    }
}

QLabel* DiskExplorerWindow::valueLabel(const QString& caption) const
{
    const auto found = values_.find(caption);
    return found == values_.end() ? nullptr : found->second;
}

FileDisplayModel* DiskExplorerWindow::fileModel() const
{
    return qobject_cast<FileDisplayModel*>(fileTable_->model());
}

QTextEdit* DiskExplorerWindow::log() const
{
    return tasks_->log();
}

QLabel* DiskExplorerWindow::statusLabel() const
{
    return tasks_->statusLabel();
}

QProgressBar* DiskExplorerWindow::progressBar() const
{
    return tasks_->progressBar();
}

// ---------------------------------------------------------------- opening

void DiskExplorerWindow::setStorage(orvane::BackupStorage* storage)
{
    storage_ = storage;
}

int DiskExplorerWindow::openImage(const QString& path)
{
    folders_.addDisk(QStringLiteral(":icons/database.svg"), path);
    tasks_->statusLabel()->setText(QStringLiteral("Ready."));
    // A local image has no block list: its allocation tab has nothing to show.
    tabs_->setTabEnabled(1, false);
    showCounts();
    const orvane::ReadResult opened = reader_->openImage(path.toLocal8Bit().toStdString());
    if (!opened.ok()) {
        tasks_->appendLog(QStringLiteral("Cannot open the image: ") + QString::fromLocal8Bit(opened.what.c_str()));
        return -1;
    }
    tasks_->appendLog(QStringLiteral("Opened %1 (%2 bytes). Double-click the disk to list its partitions.")
                  .arg(path)
                  .arg(reader_->size()));
    return 0;
}

void DiskExplorerWindow::openStoredFile(const orvane::DirItemRecord& record)
{
    item_ = record;
    const std::string name = record.name();
    name_ = QString::fromUtf8(name.data(), int(name.size()));
    const orvane::PageRef table = record.tableRef();
    valueLabel(QStringLiteral("Current File"))->setText(name_);
    valueLabel(QStringLiteral("Size"))->setText(QString::number(record.size()));
    valueLabel(QStringLiteral("Root"))->setText(QString::number(table.page));
    valueLabel(QStringLiteral("Slot"))->setText(QString::number(table.bank));
    valueLabel(QStringLiteral("Blocks"))
        ->setText(QString::number(orvane::BlocksSpanned(record.size(), storage_ ? storage_->GetBlockSize() : 0)));
    folders_.addDisk(QStringLiteral(":icons/veeam.png"), name_);
    // The reader's reads end at the stored file's own size.
    reader_->setFileSize(record.size());
    showCounts();
    blockList_->open(storage_, record);
}

// ---------------------------------------------------------------- workers

void DiskExplorerWindow::startWorker(TaskThread* worker)
{
    tasks_->track(worker);
    // The main window also shows the task, and waits for the worker when it closes or opens another backup.
    context_.track(worker);
    worker->start(QThread::InheritPriority);
}

bool DiskExplorerWindow::hasRunningWorker() const
{
    return tasks_->hasRunningWorker();
}

void DiskExplorerWindow::stopWorkers()
{
    tasks_->stopAndWait();
}

bool DiskExplorerWindow::refuseWhileCompiling()
{
    if (!blockList_->compiling())
        return false;
    tasks_->appendLog(QStringLiteral("The block list is being compiled; the disk opens when it is ready."));
    return true;
}

// ---------------------------------------------------------------- tree

void DiskExplorerWindow::OpenFileSystemTree(QModelIndex index)
{
    TREE_ITEM tree;
    if (!index.isValid() || !orvane::app::TreeItemOf(folders_.model()->itemFromIndex(index), tree))
        return;
    switch (tree.kind) {
    case TREE_ITEM::Partition:
        OpenRootFolder(index);
        break;
    case TREE_ITEM::Folder:
        OpenFolder(index);
        break;
    case TREE_ITEM::Disk:
        if (!folders_.disk()->hasChildren())
            OpenPartitions();
        break;
    default:
        break;
    }
}

void DiskExplorerWindow::OpenPartitions()
{
    if (refuseWhileCompiling())
        return;
    const orvane::PageRef table = item_ ? item_->tableRef() : orvane::PageRef{};
    auto* worker = new OpenPartitionsThread(storage_, reader_, table.page, table.bank);
    connect(worker, &OpenPartitionsThread::UpdatePartitions, this,
            [this](const orvane::PartitionRecord& record, quint64 index) {
                UpdatePartitionItem(orvane::app::MakePartitionItem(record, index));
            });
    connect(worker, &OpenPartitionsThread::UpdateData, tasks_, &TaskPane::appendLog);
    // The cursor comes back also when the table lists no partition.
    connect(worker, &OpenPartitionsThread::PartitionsRead, this, [this] { unsetCursor(); showCounts(); });
    setCursor(Qt::WaitCursor);
    startWorker(worker);
}

void DiskExplorerWindow::UpdatePartitionItem(QStandardItem* item)
{
    unsetCursor();
    TREE_ITEM tree;
    if (!orvane::app::TreeItemOf(item, tree) || !folders_.addPartition(item))
        return;
    partitionLba_ = tree.firstLba;
    partitionTypes_[tree.firstLba] = uint16_t(tree.typeCode);
    tree_->expandAll();
    showCounts();
}

void DiskExplorerWindow::OpenRootFolder(QModelIndex index)
{
    TREE_ITEM tree;
    if (!orvane::app::TreeItemOf(folders_.model()->itemFromIndex(index), tree) || refuseWhileCompiling())
        return;
    partitionLba_ = tree.firstLba;
    typeCode_ = uint16_t(tree.typeCode);
    auto* worker = new OpenRootFolderThread(storage_, reader_, partitionLba_, typeCode_);
    connectFolderRead(worker, true);
    setCursor(Qt::WaitCursor);
    startWorker(worker);
}

void DiskExplorerWindow::OpenFolder(QModelIndex index)
{
    TREE_ITEM tree;
    if (!orvane::app::TreeItemOf(folders_.model()->itemFromIndex(index), tree))
        return;
    // The folder's own partition, whichever partition was opened last.
    partitionLba_ = tree.firstLba;
    typeCode_ = typeOfPartition(partitionLba_);
    readFolder(partitionLba_, tree.node, typeCode_);
}

void DiskExplorerWindow::readFolder(uint64_t partitionLba, uint64_t node, uint16_t typeCode)
{
    if (refuseWhileCompiling())
        return;
    auto* worker = new OpenDiskFolderThread(storage_, reader_, partitionLba, node, typeCode);
    connectFolderRead(worker, false);
    setCursor(Qt::WaitCursor);
    startWorker(worker);
}

void DiskExplorerWindow::connectFolderRead(QThread* thread, bool root)
{
    auto* worker = static_cast<FolderReadThread*>(thread);
    connect(worker, &FolderReadThread::ReadComplete, this, [this, root](NodeRecordPtr node) {
        if (root && node)
            folders_.setRoot(node->partitionFirstLba, node->nodeNumber);
        BrowseiNode(node);
    });
    connect(worker, &FolderReadThread::UpdateData, tasks_, &TaskPane::appendLog);
    connect(worker, &FolderReadThread::FilesLookedAt, this, &DiskExplorerWindow::applyFilesLookedAt);
    connect(worker, &QThread::finished, this, [this] {
        if (!hasRunningWorker())
            unsetCursor();
    });
}

void DiskExplorerWindow::BrowseiNode(NodeRecordPtr entry)
{
    if (!hasRunningWorker())
        unsetCursor();
    if (!entry)
        return;
    orvane::NodeRecord& node = *entry;
    std::stable_sort(node.entries.begin(), node.entries.end(), ListedBefore);

    QStandardItem* folder = folders_.findFolder(node.nodeNumber, node.partitionFirstLba);
    currentFolder_ = folder ? QPersistentModelIndex(folder->index()) : QPersistentModelIndex();
    if (folder)
        folders_.addFolderChildren(folder, node);

    auto* model = new FileDisplayModel(fileTable_);
    model->setRowCount(node.entries.size());
    model->setEntries(node);
    QAbstractItemModel* previous = fileTable_->model();
    fileTable_->setModel(model);
    delete previous;
    fileTable_->resizeColumnsToContents();
    shownFolderNode_ = node.nodeNumber;
    shownFolderLba_ = node.partitionFirstLba;
    showsFolder_ = node.isFolder;
    if (folder) {
        tree_->expand(folder->index());
        tree_->setCurrentIndex(folder->index());
    }
    showCounts();
}

void DiskExplorerWindow::applyFilesLookedAt(quint64 folder, const QSet<quint64>& notHeld, const QHash<quint64, quint64>& sizes)
{
    FileDisplayModel* model = fileModel();
    if (!model || !showsFolder_ || folder != shownFolderNode_)
        return;
    model->setIncomplete(notHeld);
    model->setSizes(sizes);
    if (!notHeld.isEmpty())
        tasks_->appendLog(QStringLiteral("%1 files of this folder have data in blocks the backup does not hold (marked red).")
                      .arg(notHeld.size()));
}

void DiskExplorerWindow::showCounts()
{
    const int partitions = folders_.partitionCount();
    int folders = 0;
    int files = 0;
    if (FileDisplayModel* model = fileModel()) {
        orvane::NodeEntry entry;
        for (int row = 0; model->entryAt(row, entry); ++row) {
            if (orvane::NodeTree::IsSelfOrParent(entry))
                continue;
            ++(entry.isFolder ? folders : files);
        }
    }
    QString text = QStringLiteral("Partitions: %1   Folders: %2   Files: %3").arg(partitions).arg(folders).arg(files);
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
uint16_t DiskExplorerWindow::typeOfPartition(uint64_t partitionLba) const
{
    const auto found = partitionTypes_.find(partitionLba);
    return found == partitionTypes_.end() ? typeCode_ : found->second;
}

bool DiskExplorerWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == fileTable_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            OpenFolderFromTable(fileTable_->currentIndex());
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

bool DiskExplorerWindow::selectedEntry(orvane::NodeEntry& entry) const
{
    const FileDisplayModel* model = fileModel();
    const QModelIndex current = fileTable_->currentIndex();
    return model && current.isValid() && model->entryAt(current.row(), entry);
}

void DiskExplorerWindow::OpenFolderFromTable(QModelIndex index)
{
    FileDisplayModel* model = fileModel();
    orvane::NodeEntry entry;
    if (!model || !index.isValid() || !model->entryAt(index.row(), entry))
        return;
    // A file has no listing of its own: opening it would only empty the table.
    if (!entry.isFolder)
        return;
    readFolder(shownFolderLba_, entry.node, typeOfPartition(shownFolderLba_));
}

QMenu* DiskExplorerWindow::makeFileTableMenu()
{
    auto* menu = new QMenu(this);
    connect(menu->addAction(QIcon(QStringLiteral(":icons/copy.png")), QStringLiteral("Save File")), &QAction::triggered,
            this, &DiskExplorerWindow::SaveSelectedFile);
    connect(menu->addAction(QIcon(QStringLiteral(":icons/hashfiles.png")), QStringLiteral("Check File")),
            &QAction::triggered, this, &DiskExplorerWindow::CheckSelectedFile);
    return menu;
}

void DiskExplorerWindow::ShowFileSystemTableContextMenu(const QPoint& pos)
{
    std::unique_ptr<QMenu> menu(makeFileTableMenu());
    menu->exec(fileTable_->viewport()->mapToGlobal(pos));
}

void DiskExplorerWindow::CheckSelectedFile()
{
    orvane::NodeEntry entry;
    if (!selectedEntry(entry))
        return;
    const bool busy = storage_ ? context_.taskRuns() : (checkWorker_ && !checkWorker_->isFinished());
    if (busy) {
        context_.dialogs().inform(this, QMessageBox::Information, QStringLiteral("System Status"),
                                  QStringLiteral("Another Task is Running."));
        return;
    }
    if (refuseWhileCompiling())
        return;
    // "." stands for the folder shown, ".." for its parent: both are checked as folders.
    auto* worker = new CheckFileThread(reader_, shownFolderLba_, typeOfPartition(shownFolderLba_), entry.node);
    connect(worker, &CheckFileThread::UpdateLog, tasks_, &TaskPane::appendLog);
    connect(worker, &CheckFileThread::UpdateCurrentFile, tasks_->statusLabel(), &QLabel::setText);
    checkWorker_ = worker;
    startWorker(worker);
}

void DiskExplorerWindow::SaveSelectedFile()
{
    orvane::NodeEntry entry;
    if (!selectedEntry(entry))
        return;
    if (orvane::NodeTree::IsSelfOrParent(entry)) {
        tasks_->appendLog(QStringLiteral("Select a folder by its own name to save it."));
        return;
    }
    if (refuseWhileCompiling())
        return;
    if (saveWorker_ && !saveWorker_->isFinished()) {
        context_.dialogs().inform(this, QMessageBox::Information, QStringLiteral("System Status"),
                                  QStringLiteral("Another Task is Running."));
        return;
    }
    const QString shown = QString::fromUtf8(entry.name.data(), int(entry.name.size()));
    SaveNodeThread::Target target;
    target.partitionLba = shownFolderLba_;
    target.typeCode = typeOfPartition(shownFolderLba_);
    target.node = entry.node;
    target.isFolder = entry.isFolder;
    target.shownName = shown;
    if (entry.isFolder) {
        const QString folder = context_.dialogs().chooseSaveFolder(this, QStringLiteral("Select Destination Folder"));
        if (folder.isEmpty())
            return;
        // The folder is made inside the chosen one under a name that cannot leave it.
        std::string reason;
        orvane::NameSanitiser names;
        const std::string safe = names.Sanitise(entry.name, reason);
        target.destination = folder.toLocal8Bit() + '/' + QByteArray::fromStdString(safe);
        if (!reason.empty())
            tasks_->appendLog(QStringLiteral("%1 is saved as %2 (%3).").arg(shown, QString::fromStdString(safe),
                                                                   QString::fromStdString(reason)));
    } else {
        const QString name = context_.dialogs().saveFileAs(this, QStringLiteral("Select Output File"), shown);
        if (name.isEmpty() || context_.refuseBackupAsOutput(name, name.toLocal8Bit()))
            return;
        target.destination = name.toLocal8Bit();
    }
    auto* worker = new SaveNodeThread(reader_, target);
    connect(worker, &SaveNodeThread::UpdateData, tasks_, &TaskPane::appendLog);
    connect(worker, &SaveNodeThread::SaveCompleted, this, [this](bool complete, QString summary) {
        tasks_->refresh();
        context_.dialogs().inform(this, complete ? QMessageBox::Information : QMessageBox::Warning,
                                  QStringLiteral("Save File"), summary);
    });
    saveWorker_ = worker;
    startWorker(worker);
}
