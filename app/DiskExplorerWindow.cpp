/*
 * Builds a window for one disk with a "File System" tab, a "File Allocation" tab, find and
 * listing-export tools, a shared task pane and a status bar of value labels. All controllers share
 * one StoredFileReader, which openImage, openStoredFile and openPointFile set up before the tabs
 * read it. Every worker goes through startWorker, so the task pane and the main window's context
 * both track it. The file system tab is told the disk is busy while the block list compiles or a
 * restore point's file is still opening.
 */
#include "DiskExplorerWindow.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QStatusBar>
#include <QTabWidget>
#include <QTreeView>

#include "BlockListController.h"
#include "FileBlocks.h"
#include "FileSystemTabController.h"
#include "FindController.h"
#include "ListingExportController.h"
#include "OpenPointFileThread.h"
#include "StoredParentFinder.h"
#include "TaskPane.h"
#include "TaskThread.h"

DiskExplorerWindow::DiskExplorerWindow(const WindowContext& context, QWidget* parent)
    : QMainWindow(parent), context_(context), reader_(std::make_shared<orvane::StoredFileReader>())
{
    tasks_ = new TaskPane(800, this);
    tabs_ = new QTabWidget();
    // The order matters: buildSearchTools needs fileSystem_, and the tabs are added in build
    // order, so "File Allocation" is tab index 1. openImage and openPointFile rely on that index.
    buildFileSystemTab();
    buildAllocationTab();
    buildSearchTools();
    auto* central = new QWidget(this);
    auto* layout = new QHBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(tabs_);
    setCentralWidget(central);
    buildStatusBar();
}

DiskExplorerWindow::~DiskExplorerWindow()
{
    // Workers are stopped and waited for before the widgets they send signals to are destroyed.
    stopWorkers();
}

// ---------------------------------------------------------------- construction

void DiskExplorerWindow::buildFileSystemTab()
{
    // The disk is not read while the block list compiles: the compile replaces the reader's list.
    fileSystem_ = new FileSystemTabController(
        context_, tasks_, [this](TaskThread* worker) { startWorker(worker); },
        [this] { return blockList_->compiling() || openingPoint(); }, reader_, this);
    tabs_->addTab(fileSystem_->page(), QStringLiteral("File System"));
}

void DiskExplorerWindow::buildSearchTools()
{
    const auto start = [this](TaskThread* worker) { startWorker(worker); };
    finder_ = new FindController(context_, tasks_, start, fileSystem_, reader_, this);
    listingExport_ = new ListingExportController(context_, tasks_, start, fileSystem_, reader_, this);
    auto* find = new QAction(QIcon::fromTheme(QStringLiteral("edit-find")), QStringLiteral("Find..."), this);
    find->setShortcut(QKeySequence::Find);
    // The shortcut fires only while focus is inside this window, so several explorer windows don't
    // compete for Ctrl+F.
    find->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(find, &QAction::triggered, finder_, &FindController::open);
    addAction(find);
    fileSystem_->addTool(find);
    fileSystem_->addTool(listingExport_->folderAction());
    fileSystem_->addTool(listingExport_->partitionAction());
    fileSystem_->addTool(listingExport_->stopAction());
}

void DiskExplorerWindow::buildAllocationTab()
{
    blockList_ = new BlockListController(context_, tasks_, [this](TaskThread* worker) { startWorker(worker); }, reader_, this);
    connect(blockList_, &BlockListController::Compiling, this, [this] { tree()->setEnabled(false); });
    // The tree is re-enabled only when the compiled list holds at least one block; with 0
    // available it stays disabled after Compiling.
    connect(blockList_, &BlockListController::ListReady, this, [this](quint64 available) {
        valueLabel(QStringLiteral("Avail"))->setText(QString::number(available));
        if (available > 0)
            tree()->setEnabled(true);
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
    // Each caption becomes the key of its value label, and valueLabel looks labels up by exactly
    // these strings.
    const struct {
        const char* caption;
        const char* description;
        int stretch;
    } fields[] = {
        {"Current File", "Actual Record File Name", 1},
        {"Size", "File Size Storage", 0},
        {"Blocks", "Blocks the file spans", 0},
        {"Avail", "Blocks this backup file holds (an increment: those that changed)", 0},
        {"Root", "Page of the file's block table in its metadata bank", 0},
        {"Bank", "Metadata bank of the file's block table", 0},
    };
    for (const auto& field : fields) {
        auto* caption = new QLabel(QString::fromLatin1(field.caption), this);
        auto* value = new QLabel(this);
        value->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        value->setAccessibleDescription(QString::fromLatin1(field.description));
        caption->setToolTip(QString::fromLatin1(field.description));
        value->setToolTip(QString::fromLatin1(field.description));
        statusBar()->addPermanentWidget(caption);
        statusBar()->addPermanentWidget(value, field.stretch);
        values_[QString::fromLatin1(field.caption)] = value;
    }
}

QLabel* DiskExplorerWindow::valueLabel(const QString& caption) const
{
    const auto found = values_.find(caption);
    // An unknown caption gives nullptr, and the callers here dereference the result at once.
    return found == values_.end() ? nullptr : found->second;
}

QTreeView* DiskExplorerWindow::tree() const
{
    return fileSystem_->tree();
}

QTableView* DiskExplorerWindow::fileTable() const
{
    return fileSystem_->fileTable();
}

FileDisplayModel* DiskExplorerWindow::fileModel() const
{
    return fileSystem_->fileModel();
}

QLabel* DiskExplorerWindow::countsLabel() const
{
    return fileSystem_->countsLabel();
}

QStandardItem* DiskExplorerWindow::diskItem() const
{
    return fileSystem_->diskItem();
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

int DiskExplorerWindow::openImage(const QString& path)
{
    fileSystem_->openImage(path);
    tasks_->statusLabel()->setText(QStringLiteral("Ready."));
    // A local image has no block list: its allocation tab has nothing to show.
    tabs_->setTabEnabled(1, false);
    const orvane::ReadResult opened = reader_->openImage(path.toLocal8Bit().toStdString());
    if (!opened.ok()) {
        tasks_->appendLog(QStringLiteral("Cannot open the image: ") + QString::fromLocal8Bit(opened.what.c_str()));
        // The file system tab has already been given the path when opening fails, and only the log
        // tells the user why.
        return -1;
    }
    tasks_->appendLog(QStringLiteral("Opened %1 (%2 bytes). Double-click the disk to list its partitions.")
                  .arg(path)
                  .arg(reader_->size()));
    return 0;
}

void DiskExplorerWindow::setPeerDisks(std::shared_ptr<orvane::LvmPeerDisks> peers)
{
    fileSystem_->setPeerDisks(std::move(peers));
}

void DiskExplorerWindow::openStoredFile(const orvane::DirItemRecord& record)
{
    const std::string stored = record.name();
    const QString name = QString::fromUtf8(stored.data(), int(stored.size()));
    showStoredFileValues(record, storage_ ? storage_->GetBlockSize() : 0);
    // The reader's reads end at the stored file's own size.
    reader_->setFileSize(record.size());
    if (storage_) {
        // A differencing disk's parent is looked for among the backup's stored files.
        auto finder = std::make_shared<orvane::StoredParentFinder>(*storage_, orvane::BlockCheck::Default, true);
        const orvane::PageRef table = record.tableRef();
        reader_->setParentFinder(
            [finder, table](const std::string& key, const orvane::VirtualDisk::ParentLink& link) {
                // An empty key falls back to the path of this stored file's own block table.
                return (*finder)(key.empty() ? finder->PathOf(table) : key, link);
            },
            {});
    }
    fileSystem_->openStoredDisk(storage_, record, name);
    blockList_->open(storage_, record);
}

void DiskExplorerWindow::showStoredFileValues(const orvane::DirItemRecord& record, uint32_t blockSize)
{
    const std::string stored = record.name();
    const orvane::PageRef table = record.tableRef();
    valueLabel(QStringLiteral("Current File"))->setText(QString::fromUtf8(stored.data(), int(stored.size())));
    valueLabel(QStringLiteral("Size"))->setText(QString::number(record.size()));
    valueLabel(QStringLiteral("Root"))->setText(QString::number(table.page));
    valueLabel(QStringLiteral("Bank"))->setText(QString::number(table.bank));
    valueLabel(QStringLiteral("Blocks"))->setText(QString::number(orvane::BlocksSpanned(record.size(), blockSize)));
}

void DiskExplorerWindow::openPointFile(std::shared_ptr<const orvane::BackupSet> set, const orvane::RestorePoint* point,
                                       const orvane::DirItemRecord& record, const std::string& setName)
{
    // The chain entry may have no storage, and the block count is then computed with a block size
    // of 0.
    const orvane::BackupStorage* own = set->Storage(point->entry);
    showStoredFileValues(record, own ? own->GetBlockSize() : 0);
    const std::string stored = record.name();
    const QString name = QString::fromUtf8(stored.data(), int(stored.size()));
    // No storage is passed because this disk's blocks come over the chain through the reader, not
    // from one backup file.
    fileSystem_->openStoredDisk(nullptr, record, name);
    // Each block comes from one file of the chain or another: there is no one block list to show.
    tabs_->setTabEnabled(1, false);
    tabs_->setTabToolTip(1, QStringLiteral("A restore point's disk is read over its chain; "
                                           "`orvane-cli alloc --point` says where each block comes from."));
    // The tree stays disabled until PointFileOpened, because the reader has no block lists before
    // then.
    tree()->setEnabled(false);
    const std::string path = set->MachineFilePath(*point, stored);
    auto* worker = new OpenPointFileThread(reader_, std::move(set), point, path, setName);
    connect(worker, &OpenPointFileThread::UpdateData, tasks_, &TaskPane::appendLog);
    connect(worker, &OpenPointFileThread::PointFileOpened, this, [this](quint64 held) {
        valueLabel(QStringLiteral("Avail"))->setText(QString::number(held));
        tree()->setEnabled(true);
        tasks_->appendLog(QStringLiteral("Double-click the disk to list its partitions."));
    });
    // While this worker runs, openingPoint stays true and the file system tab treats the disk as
    // busy.
    pointWorker_ = worker;
    startWorker(worker);
}

// ---------------------------------------------------------------- workers

void DiskExplorerWindow::startWorker(TaskThread* worker)
{
    // The worker is registered with both trackers before it starts, so it is never running unseen
    // by either of them.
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
