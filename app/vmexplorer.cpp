/*
 * Shows a backup's stored disk, or a local image, in two tabs. The file-system tab holds a folder
 * tree, a listing table and a log; the file-allocation tab holds the block table and a preview of
 * the selected block. Opening a stored file starts a compile worker that fills the shared reader's
 * block list, and the tree stays disabled until that list arrives. Disk reads are refused while
 * the compile runs. Workers are QThreads registered with the main window through startWorker, and
 * their signals come back to slots here that update the tree, table, log and status. A refresh
 * thread copies the backup's status and progress into the strip below the table.
 */
#include "vmexplorer.h"

#include <QAction>
#include <QApplication>
#include <QFile>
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

#include "BufferDisplayWidget.h"
#include "CheckFileThread.h"
#include "ExplorerTree.h"
#include "ExplorerTreeItem.h"
#include "FileAllocationModel.h"
#include "FileBlocks.h"
#include "FileDisplayModel.h"
#include "NameSanitiser.h"
#include "NodeTree.h"
#include "OpenFileAllocationThread.h"
#include "OpenDiskFolderThread.h"
#include "OpenPartitionsThread.h"
#include "OpenRootFolderThread.h"
#include "SaveBlocksThread.h"
#include "SaveNodeThread.h"
#include "UpdateInterfaceThread.h"
#include "WindowDialogs.h"

namespace {

const char* const kProgressStyle =
    " QProgressBar{ color:#ffffff;background-color:#9d9d9d ; text-align:center; border: 0px;padding: 0px;height:14px; }"
    "    QProgressBar::chunk {background-color: #2C95DD;    }";
const char* const kTreeStyle = "QTreeView::item{height:20px; padding:0px;}";
const char* const kToolBarStyle = "QToolBar{spacing:6px;padding:6px;border:0px;}";

// Every table is read-only, with single whole-row selection, a hidden row header and a stretching
// last column. Callers connect customContextMenuRequested to show their own menu.
QTableView* MakeTable()
{
    auto* table = new QTableView();
    table->verticalHeader()->hide();
    table->verticalHeader()->setDefaultSectionSize(20);
    table->horizontalHeader()->setStretchLastSection(true);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setContextMenuPolicy(Qt::CustomContextMenu);
    return table;
}

QToolBar* MakeToolBar(const QString& name, QWidget* parent)
{
    auto* bar = new QToolBar(name, parent);
    bar->setObjectName(name);
    bar->setIconSize(QSize(16, 16));
    bar->setMovable(false);
    bar->setStyleSheet(QString::fromLatin1(kToolBarStyle));
    return bar;
}

// Folders first, then files; names compared byte by byte.
bool ListedBefore(const orvane::NodeEntry& a, const orvane::NodeEntry& b)
{
    // When exactly one of the pair is a folder, returning a.isFolder puts that one first; names
    // decide only between two folders or two files.
    if (a.isFolder != b.isFolder)
        return a.isFolder;
    return a.name < b.name;
}

} // namespace

vmexplorer::vmexplorer(const WindowContext& context, QWidget* parent)
    : QMainWindow(parent), context_(context), folders_(this), reader_(std::make_shared<orvane::StoredFileReader>()),
      blockList_(std::make_shared<orvane::BlockRecordList>())
{
    // The meta types are registered before any worker exists, because worker signals carry tree
    // items and node records across threads.
    orvane::app::RegisterTreeItemMetaType();
    orvane::app::RegisterNodeRecordMetaTypes();
    // The file-system tab is added first and becomes index 0, and the allocation tab becomes index
    // 1; openImage disables the allocation tab by that index.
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

vmexplorer::~vmexplorer()
{
    // Every tracked worker is stopped and waited for before the members it uses are destroyed.
    // refresh_ is not one of workers_, so it is deleted on its own.
    stopWorkers();
    delete refresh_;
}

// ---------------------------------------------------------------- construction

QToolButton* vmexplorer::addTool(QToolBar* bar, const QString& icon, const QString& tip, void (vmexplorer::*slot)())
{
    auto* button = new QToolButton(bar);
    button->setIcon(QIcon(icon));
    button->setToolTip(tip);
    // The tip also serves as the object name, so a button can be found by its tooltip text.
    button->setObjectName(tip);
    connect(button, &QToolButton::clicked, this, slot);
    bar->addWidget(button);
    return button;
}

void vmexplorer::buildFileSystemTab()
{
    // A nested QMainWindow with the Widget flag gives the tab page its own tool bar area.
    auto* inner = new QMainWindow();
    inner->setWindowFlags(Qt::Widget);

    tree_ = new QTreeView();
    tree_->setObjectName(QStringLiteral("FileSystem Tree"));
    tree_->setStyleSheet(QString::fromLatin1(kTreeStyle));
    tree_->setHeaderHidden(true);
    tree_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tree_->setModel(folders_.model());
    connect(tree_, &QTreeView::doubleClicked, this, &vmexplorer::OpenFileSystemTree);

    fileTable_ = MakeTable();
    // The table owns this first, empty model; BrowseiNode replaces it and deletes it for each
    // folder shown.
    fileTable_->setModel(new FileDisplayModel(fileTable_));
    connect(fileTable_, &QTableView::doubleClicked, this, &vmexplorer::OpenFolderFromTable);
    // Enter opens the current row as a double click does (eventFilter); the
    // view's own "activated" also follows a double click, so it is not used.
    fileTable_->installEventFilter(this);
    connect(fileTable_, &QTableView::customContextMenuRequested, this, &vmexplorer::ShowFileSystemTableContextMenu);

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
    statusLabel_ = new QLabel();
    statusLabel_->setFrameStyle(QFrame::Box | QFrame::Sunken);
    countsLabel_ = new QLabel();
    countsLabel_->setFrameStyle(QFrame::Box | QFrame::Sunken);
    progressBar_ = new QProgressBar();
    progressBar_->setMaximumWidth(200);
    progressBar_->setRange(0, 100);
    progressBar_->setValue(0);
    progressBar_->setStyleSheet(QString::fromLatin1(kProgressStyle));
    // The counts, the status and the progress share the strip's width equally.
    stripLayout->addWidget(countsLabel_, 1);
    stripLayout->addWidget(statusLabel_, 1);
    stripLayout->addWidget(progressBar_, 1);
    browseLayout->addWidget(strip);

    log_ = new QTextEdit();
    log_->setReadOnly(true);
    auto* vertical = new QSplitter(Qt::Vertical);
    vertical->addWidget(browse);
    vertical->addWidget(log_);
    vertical->setSizes({800, 150});
    inner->setCentralWidget(vertical);

    QToolBar* bar = MakeToolBar(QStringLiteral("File System Explorer ToolBar"), inner);
    addTool(bar, QStringLiteral(":icons/copy.png"), QStringLiteral("Save File"), &vmexplorer::SaveSelectedFile);
    addTool(bar, QStringLiteral(":icons/hashfiles.png"), QStringLiteral("Check File"), &vmexplorer::CheckSelectedFile);
    auto* spacer = new QWidget(bar);
    // The expanding spacer pushes the buttons to the start of the vertical tool bar on the right.
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    bar->addWidget(spacer);
    inner->addToolBar(Qt::RightToolBarArea, bar);
    tabs_->addTab(inner, QStringLiteral("File System"));
}

void vmexplorer::buildAllocationTab()
{
    auto* inner = new QMainWindow();
    inner->setWindowFlags(Qt::Widget);
    allocationTable_ = MakeTable();
    // One allocation model serves the window's whole life; each compile only hands it a new block
    // list.
    allocationModel_ = new FileAllocationModel(this);
    allocationTable_->setModel(allocationModel_);
    connect(allocationTable_, &QTableView::clicked, this, &vmexplorer::SelectedFileTableItem);
    // currentRowChanged makes keyboard moves refresh the preview just as clicks do.
    connect(allocationTable_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &vmexplorer::ChangedFileRecord);
    preview_ = new BufferDisplayWidget();
    preview_->setMinimumHeight(200);
    auto* split = new QSplitter(Qt::Vertical);
    split->addWidget(allocationTable_);
    split->addWidget(preview_);
    split->setSizes({800, 200});
    inner->setCentralWidget(split);

    QToolBar* bar = MakeToolBar(QStringLiteral("Virtual Machine Explorer Toolbar"), inner);
    addTool(bar, QStringLiteral(":icons/save.png"), QStringLiteral("Save Block To File"), &vmexplorer::SaveBlock);
    addTool(bar, QStringLiteral(":icons/copy.png"), QStringLiteral("Save Blocks To File"), &vmexplorer::SaveBlockGroup);
    addTool(bar, QStringLiteral(":icons/hashfiles.png"), QStringLiteral("Recompile File Allocation"),
            &vmexplorer::RefreshAllocationTable);
    addTool(bar, QStringLiteral(":icons/stop16.png"), QStringLiteral("Stop Current Process"),
            &vmexplorer::StopCurrentProcess);
    inner->addToolBar(Qt::RightToolBarArea, bar);
    tabs_->addTab(inner, QStringLiteral("File Allocation"));
}

void vmexplorer::buildStatusBar()
{
    // Each field adds a caption label and a sunken value label to the status bar, and the value
    // label is stored in values_ under the caption text for valueLabel to find.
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

QLabel* vmexplorer::valueLabel(const QString& caption) const
{
    const auto found = values_.find(caption);
    // An unknown caption yields null; the callers here pass only captions from the field table.
    return found == values_.end() ? nullptr : found->second;
}

FileDisplayModel* vmexplorer::fileModel() const
{
    // Null when the table holds a model of another type.
    return qobject_cast<FileDisplayModel*>(fileTable_->model());
}

void vmexplorer::startRefresh()
{
    // Only one refresh thread is made; later storages and images reuse the running one.
    if (refresh_)
        return;
    refresh_ = new UpdateInterfaceThread();
    connect(refresh_, &UpdateInterfaceThread::update_interface, this, &vmexplorer::UpdateInterface);
    refresh_->start();
}

// ---------------------------------------------------------------- opening

void vmexplorer::setStorage(orvane::BackupStorage* storage)
{
    storage_ = storage;
    startRefresh();
}

int vmexplorer::openImage(const QString& path)
{
    // The disk item goes into the tree before the reader opens the image.
    folders_.addDisk(QStringLiteral(":icons/database.svg"), path);
    ownStatus_ = QStringLiteral("Ready.");
    statusLabel_->setText(ownStatus_);
    // A local image has no block list: its allocation tab has nothing to show.
    tabs_->setTabEnabled(1, false);
    startRefresh();
    showCounts();
    const orvane::ReadResult opened = reader_->openImage(path.toLocal8Bit().toStdString());
    if (!opened.ok()) {
        UpdateLog(QStringLiteral("Cannot open the image: ") + QString::fromLocal8Bit(opened.what.c_str()));
        // -1 reports a failed open. On 0 the disk is ready, and a double-click on it lists its
        // partitions.
        return -1;
    }
    UpdateLog(QStringLiteral("Opened %1 (%2 bytes). Double-click the disk to list its partitions.")
                  .arg(path)
                  .arg(reader_->size()));
    return 0;
}

void vmexplorer::openStoredFile(const orvane::veeam_dir_item_record& record)
{
    item_ = record;
    const std::string name = record.name();
    // The stored name is UTF-8 bytes; passing the size keeps names that hold zero bytes at their
    // full length.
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
    // The compile starts with useCache 1 here; RefreshAllocationTable passes 0.
    startAllocationCompile(1);
}

// ---------------------------------------------------------------- workers

void vmexplorer::startWorker(QThread* worker)
{
    // Pointers to deleted workers have turned null; dropping them keeps the list from growing with
    // every task.
    workers_.removeAll(QPointer<QThread>());
    workers_.append(QPointer<QThread>(worker));
    // The main window deletes finished workers and waits for them when it closes or opens another backup.
    context_.track(worker);
    worker->start(QThread::InheritPriority);
}

bool vmexplorer::hasRunningWorker() const
{
    for (const QPointer<QThread>& worker : workers_)
        if (worker && !worker->isFinished())
            return true;
    return false;
}

void vmexplorer::stopWorkers()
{
    for (const QPointer<QThread>& worker : workers_)
        if (worker)
            worker->requestInterruption();
    // The compile, the block dump and the check of a stored disk are the
    // backup's task: they stop on its stop request.
    const auto running = [](const QPointer<QThread>& worker) { return worker && !worker->isFinished(); };
    if (storage_ && (running(compileWorker_) || running(blocksWorker_) || running(checkWorker_)))
        storage_->SetTaskState(orvane::TASK_STOP_REQUESTED);
    // The wait comes only after every stop request has gone out, so the workers wind down together
    // rather than one after another.
    for (const QPointer<QThread>& worker : workers_)
        if (worker)
            worker->wait();
}

bool vmexplorer::compiling() const
{
    // A compile counts until its thread finishes; a deleted worker reads as null and so as not
    // compiling.
    return compileWorker_ && !compileWorker_->isFinished();
}

bool vmexplorer::refuseWhileCompiling()
{
    if (!compiling())
        return false;
    UpdateLog(QStringLiteral("The block list is being compiled; the disk opens when it is ready."));
    return true;
}

// The compile replaces the reader's block list: no read of the disk may run meanwhile.
void vmexplorer::startAllocationCompile(int useCache)
{
    // Without both a storage and a stored file there is no block list to compile.
    if (!storage_ || !item_)
        return;
    // The tree stays disabled until UpdateFileTableData finds blocks, so no folder is opened from
    // a half-built list.
    tree_->setEnabled(false);
    auto* worker = new OpenFileAllocationThread(storage_, reader_.get(), *item_, useCache);
    connect(worker, &OpenFileAllocationThread::UpdateData, this, &vmexplorer::UpdateLog);
    connect(worker, &OpenFileAllocationThread::UpdateFileTable, this, &vmexplorer::UpdateFileTableData);
    connect(worker, &OpenFileAllocationThread::FileAllocationError, this, &vmexplorer::FileAllocationError);
    // compileWorker_ is what compiling() and stopWorkers look at.
    compileWorker_ = worker;
    startWorker(worker);
}

void vmexplorer::OpenAllocationTable()
{
    startAllocationCompile(1);
}

void vmexplorer::RefreshAllocationTable()
{
    if (!storage_ || !item_)
        return;
    // Any running worker of this window blocks a recompile, since the compile replaces the list
    // those workers read from.
    if (hasRunningWorker()) {
        context_.dialogs().inform(this, QMessageBox::Information, QStringLiteral("System Status"),
                                  QStringLiteral("Another Task is Running."));
        return;
    }
    startAllocationCompile(0);
}

void vmexplorer::StopCurrentProcess()
{
    // The stop goes two ways: the backup's task state for work the storage runs, and an
    // interruption request for every thread of this window. Neither waits.
    if (storage_)
        storage_->SetTaskState(orvane::TASK_STOP_REQUESTED);
    for (const QPointer<QThread>& worker : workers_)
        if (worker)
            worker->requestInterruption();
}

// ---------------------------------------------------------------- allocation view

void vmexplorer::UpdateFileTableData()
{
    if (!storage_ || !item_)
        return;
    const uint64_t blockSize = storage_->GetBlockSize();
    // Sectors are 512 bytes, so a 1 MiB block gives 2048 sectors per block.
    const uint64_t sectorsPerBlock = blockSize / 512;
    // The reader holds the list the compile just made: the table shows a copy
    // of it rather than compiling again on this thread.
    blockList_ = std::make_shared<const orvane::BlockRecordList>(reader_->blockList());
    allocationModel_->setBlockList(blockList_, blockList_->Count(), quint32(sectorsPerBlock));
    const uint64_t count = reader_->blockCount();
    valueLabel(QStringLiteral("Avail"))->setText(QString::number(count));
    // Warns when the blocks found, plus one block's worth of sectors, still fall short of the
    // file's size in blocks. With 1 MiB blocks (2048 sectors) and a 10240 MiB file, fewer than
    // 8192 blocks found gives the warning.
    if (blockSize > 0 && count + sectorsPerBlock < item_->size() / blockSize)
        context_.dialogs().inform(this, QMessageBox::Warning, QStringLiteral("Storage Consistency Error"),
                                  QStringLiteral("Allocated Chunks Number Differs from Expected File Size. Expected Data Corruption."));
    // With no block at all, the tree stays disabled and no completion box is shown.
    if (count == 0)
        return;
    context_.dialogs().inform(this, QMessageBox::Information, QStringLiteral("Completed"),
                              name_ + QStringLiteral(" Available For Analysis."));
    tree_->setEnabled(true);
}

bool vmexplorer::readSelectedBlock(std::vector<uint8_t>& block, uint64_t& number)
{
    const QModelIndex current = allocationTable_->currentIndex();
    // Only a stored file's blocks are read, and not while the compile is replacing the list.
    if (!current.isValid() || reader_->mode() != orvane::StoredFileReader::StoredFile || compiling())
        return false;
    const uint32_t blockSize = reader_->blockSize();
    if (blockSize == 0)
        return false;
    // The model turns the selected row into a block number.
    number = allocationModel_->blockNumberAt(quint64(current.row()));
    block.assign(blockSize, 0);
    const orvane::ReadResult result = reader_->storedSource().ReadBlock(number, block.data());
    // A failed read is logged but still returns true, so the caller gets the zero-filled buffer
    // made by assign.
    if (!result.ok())
        UpdateLog(QStringLiteral("Block %1: %2").arg(number).arg(QString::fromLocal8Bit(result.Text().c_str())));
    return true;
}

void vmexplorer::SelectedFileTableItem(QModelIndex)
{
    std::vector<uint8_t> block;
    uint64_t number = 0;
    if (!readSelectedBlock(block, number))
        return;
    preview_->setData(block.data(), int(block.size()));
    // Preview offsets count from the start of the stored file: block 3 of 1 MiB blocks starts at
    // 3145728.
    preview_->setBaseOffset(number * block.size());
}

void vmexplorer::ChangedFileRecord(QModelIndex current, QModelIndex)
{
    // An invalid current index leaves the preview as it was.
    if (current.isValid())
        SelectedFileTableItem(current);
}

void vmexplorer::SaveBlockFromAllocationTable(QModelIndex)
{
    SaveBlock();
}

void vmexplorer::SaveBlock()
{
    const QModelIndex current = allocationTable_->currentIndex();
    if (!current.isValid())
        return;
    // The suggested name carries the block number, e.g. block-42.bin.
    const QString suggested = QStringLiteral("block-%1.bin").arg(allocationModel_->blockNumberAt(quint64(current.row())));
    const QString name = context_.dialogs().saveFileAs(this, QStringLiteral("Select Binary File"), suggested);
    // The output is chosen before the block is read; a path naming the backup itself is refused.
    if (name.isEmpty() || context_.refuseBackupAsOutput(name, name.toLocal8Bit()))
        return;
    std::vector<uint8_t> block;
    uint64_t number = 0;
    if (!readSelectedBlock(block, number))
        return;
    QFile out(name);
    // A short write fails just as a failed open does, and the log gets QFile's error text.
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || out.write(reinterpret_cast<const char*>(block.data()), qint64(block.size())) != qint64(block.size())) {
        UpdateLog(QStringLiteral("Cannot write %1: %2").arg(name, out.errorString()));
        return;
    }
    UpdateLog(QStringLiteral("Block %1 (%2 bytes) saved to %3.").arg(number).arg(block.size()).arg(name));
}

void vmexplorer::SaveBlockGroup()
{
    if (!storage_ || !item_ || reader_->blockCount() == 0)
        return;
    // Refused while the backup runs any task or any worker of this window is still running.
    if (storage_->GetTaskState() != orvane::TASK_IDLE || hasRunningWorker()) {
        context_.dialogs().inform(this, QMessageBox::Information, QStringLiteral("System Status"),
                                  QStringLiteral("Another Task is Running."));
        return;
    }
    const uint64_t last = reader_->blockCount() - 1;
    const QModelIndex current = allocationTable_->currentIndex();
    // The proposed range starts at the selected row's block, or at 0, and ends at the last block.
    quint64 first = current.isValid() ? allocationModel_->blockNumberAt(quint64(current.row())) : 0;
    quint64 end = last;
    if (!context_.dialogs().askBlockRange(this, QStringLiteral("Save Blocks To File"), last, first, end))
        return;
    const QString name = context_.dialogs().saveFileAs(this, QStringLiteral("Select Binary File"),
                                                       QStringLiteral("blocks-%1-%2.bin").arg(first).arg(end));
    if (name.isEmpty() || context_.refuseBackupAsOutput(name, name.toLocal8Bit()))
        return;
    const uint64_t blockSize = reader_->blockSize();
    // The answer comes from a replaceable dialog, so both ends are clamped to the last block
    // again.
    first = std::min<quint64>(first, last);
    end = std::min<quint64>(end, last);
    const uint64_t start = first * blockSize;
    // The byte range ends after block end but never past the stored file's size: blocks 0 to 9 of
    // 1 MiB in a 9.5 MiB file stop at 9961472, not 10485760. The max with start keeps stop from
    // falling below start.
    const uint64_t stop = std::min<uint64_t>((end + 1) * blockSize, std::max<uint64_t>(item_->size(), start));
    UpdateLog(QStringLiteral("Saving blocks %1 to %2 into %3.").arg(first).arg(end).arg(name));
    // The dump reads through a reader of its own: this window's reader stays as it is.
    auto* worker = new SaveBlocksThread(storage_, nullptr, name.toLocal8Bit(), start, stop, item_->tableRef());
    connect(worker, &SaveBlocksThread::UpdateLog, this, &vmexplorer::UpdateLog);
    blocksWorker_ = worker;
    startWorker(worker);
}

// ---------------------------------------------------------------- tree

void vmexplorer::OpenFileSystemTree(QModelIndex index)
{
    TREE_ITEM tree;
    // An invalid index, or an item that carries no tree data, does nothing.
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
        // Partitions are listed once per disk; a disk item that has children is left as it is.
        if (!folders_.disk()->hasChildren())
            OpenPartitions();
        break;
    default:
        break;
    }
}

void vmexplorer::OpenPartitions()
{
    if (refuseWhileCompiling())
        return;
    // Without a stored file a default PageRef is passed, as for a local image.
    const orvane::PageRef table = item_ ? item_->tableRef() : orvane::PageRef{};
    auto* worker = new OpenPartitionsThread(storage_, reader_, table.page, table.bank);
    connect(worker, &OpenPartitionsThread::UpdatePartitions, this,
            [this](const orvane::PartitionRecord& record, quint64 index) {
                // Each partition record becomes a tree item on the window's thread.
                UpdatePartitionItem(orvane::app::MakePartitionItem(record, index));
            });
    connect(worker, &OpenPartitionsThread::UpdateData, this, &vmexplorer::UpdateLog);
    // The cursor comes back also when the table lists no partition.
    connect(worker, &OpenPartitionsThread::PartitionsRead, this, [this] { unsetCursor(); showCounts(); });
    setCursor(Qt::WaitCursor);
    startWorker(worker);
}

void vmexplorer::UpdatePartitionItem(QStandardItem* item)
{
    // The first partition found ends the wait cursor.
    unsetCursor();
    TREE_ITEM tree;
    if (!orvane::app::TreeItemOf(item, tree) || !folders_.addPartition(item))
        return;
    partitionLba_ = tree.firstLba;
    // partitionTypes_ maps each partition's first LBA to its type, which typeOfPartition uses for
    // folders of that partition.
    partitionTypes_[tree.firstLba] = uint16_t(tree.typeCode);
    tree_->expandAll();
    showCounts();
}

void vmexplorer::OpenRootFolder(QModelIndex index)
{
    TREE_ITEM tree;
    if (!orvane::app::TreeItemOf(folders_.model()->itemFromIndex(index), tree) || refuseWhileCompiling())
        return;
    // Opening a partition makes its type the fallback that typeOfPartition returns for LBAs never
    // listed.
    partitionLba_ = tree.firstLba;
    typeCode_ = uint16_t(tree.typeCode);
    auto* worker = new OpenRootFolderThread(storage_, reader_, partitionLba_, typeCode_);
    connectFolderRead(worker, true);
    setCursor(Qt::WaitCursor);
    startWorker(worker);
}

void vmexplorer::OpenFolder(QModelIndex index)
{
    TREE_ITEM tree;
    if (!orvane::app::TreeItemOf(folders_.model()->itemFromIndex(index), tree))
        return;
    // The folder's own partition, whichever partition was opened last.
    partitionLba_ = tree.firstLba;
    typeCode_ = typeOfPartition(partitionLba_);
    readFolder(partitionLba_, tree.node, typeCode_);
}

void vmexplorer::readFolder(uint64_t partitionLba, uint64_t node, uint16_t typeCode)
{
    if (refuseWhileCompiling())
        return;
    auto* worker = new OpenDiskFolderThread(storage_, reader_, partitionLba, node, typeCode);
    connectFolderRead(worker, false);
    setCursor(Qt::WaitCursor);
    startWorker(worker);
}

void vmexplorer::connectFolderRead(QThread* thread, bool root)
{
    // Both folder readers go through this one set of connections as FolderReadThread; the cast
    // relies on callers passing only such threads.
    auto* worker = static_cast<FolderReadThread*>(thread);
    connect(worker, &FolderReadThread::ReadComplete, this, [this, root](NodeRecordPtr node) {
        // Only a root read fixes the partition's root node in the tree.
        if (root && node)
            folders_.setRoot(node->partitionFirstLba, node->nodeNumber);
        BrowseiNode(node);
    });
    connect(worker, &FolderReadThread::UpdateData, this, &vmexplorer::UpdateLog);
    connect(worker, &FolderReadThread::FilesLookedAt, this, &vmexplorer::applyFilesLookedAt);
    connect(worker, &QThread::finished, this, [this] {
        // The cursor comes back only when no other worker of this window is still running.
        if (!hasRunningWorker())
            unsetCursor();
    });
}

void vmexplorer::BrowseiNode(NodeRecordPtr entry)
{
    if (!hasRunningWorker())
        unsetCursor();
    if (!entry)
        return;
    orvane::node_record& node = *entry;
    // stable_sort keeps the reader's order among entries that compare equal.
    std::stable_sort(node.entries.begin(), node.entries.end(), ListedBefore);

    QStandardItem* folder = folders_.findFolder(node.nodeNumber, node.partitionFirstLba);
    // A folder not found in the tree leaves currentFolder_ invalid; showCounts then shows the node
    // number without a name.
    currentFolder_ = folder ? QPersistentModelIndex(folder->index()) : QPersistentModelIndex();
    if (folder)
        folders_.addFolderChildren(folder, node);

    auto* model = new FileDisplayModel(fileTable_);
    model->setRowCount(node.entries.size());
    model->setEntries(node);
    QAbstractItemModel* previous = fileTable_->model();
    fileTable_->setModel(model);
    // The old model is deleted only after the table holds the new one, so the view never points at
    // a freed model.
    delete previous;
    fileTable_->resizeColumnsToContents();
    // These record which folder the table shows: FilesLookedAt results for another folder are
    // dropped, and subfolders open in this folder's partition.
    shownFolderNode_ = node.nodeNumber;
    shownFolderLba_ = node.partitionFirstLba;
    showsFolder_ = node.isFolder;
    if (folder) {
        tree_->expand(folder->index());
        tree_->setCurrentIndex(folder->index());
    }
    showCounts();
}

void vmexplorer::applyFilesLookedAt(quint64 folder, const QSet<quint64>& notHeld, const QHash<quint64, quint64>& sizes)
{
    FileDisplayModel* model = fileModel();
    // Results arrive after the listing; results for a folder no longer shown are ignored.
    if (!model || !showsFolder_ || folder != shownFolderNode_)
        return;
    model->setIncomplete(notHeld);
    model->setSizes(sizes);
    if (!notHeld.isEmpty())
        UpdateLog(QStringLiteral("%1 files of this folder have data in blocks the backup does not hold (marked red).")
                      .arg(notHeld.size()));
}

void vmexplorer::showCounts()
{
    const int partitions = folders_.partitionCount();
    int folders = 0;
    int files = 0;
    if (FileDisplayModel* model = fileModel()) {
        orvane::NodeEntry entry;
        // entryAt returns false past the last row, which ends the count; '.' and '..' are not
        // counted.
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
uint16_t vmexplorer::typeOfPartition(uint64_t partitionLba) const
{
    const auto found = partitionTypes_.find(partitionLba);
    // An LBA never listed falls back to the type of the partition opened last.
    return found == partitionTypes_.end() ? typeCode_ : found->second;
}

bool vmexplorer::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == fileTable_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            OpenFolderFromTable(fileTable_->currentIndex());
            // Returning true consumes Enter, so the view does not also handle the key.
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

bool vmexplorer::selectedEntry(orvane::NodeEntry& entry) const
{
    const FileDisplayModel* model = fileModel();
    const QModelIndex current = fileTable_->currentIndex();
    return model && current.isValid() && model->entryAt(current.row(), entry);
}

void vmexplorer::OpenFolderFromTable(QModelIndex index)
{
    FileDisplayModel* model = fileModel();
    orvane::NodeEntry entry;
    if (!model || !index.isValid() || !model->entryAt(index.row(), entry))
        return;
    // A file has no listing of its own: opening it would only empty the table.
    if (!entry.isFolder)
        return;
    // Subfolders are read in the partition of the folder shown.
    readFolder(shownFolderLba_, entry.node, typeOfPartition(shownFolderLba_));
}

QMenu* vmexplorer::makeFileTableMenu()
{
    auto* menu = new QMenu(this);
    connect(menu->addAction(QIcon(QStringLiteral(":icons/copy.png")), QStringLiteral("Save File")), &QAction::triggered,
            this, &vmexplorer::SaveSelectedFile);
    connect(menu->addAction(QIcon(QStringLiteral(":icons/hashfiles.png")), QStringLiteral("Check File")),
            &QAction::triggered, this, &vmexplorer::CheckSelectedFile);
    return menu;
}

void vmexplorer::ShowFileSystemTableContextMenu(const QPoint& pos)
{
    // The unique_ptr deletes the menu once exec returns.
    std::unique_ptr<QMenu> menu(makeFileTableMenu());
    menu->exec(fileTable_->viewport()->mapToGlobal(pos));
}

void vmexplorer::CheckSelectedFile()
{
    orvane::NodeEntry entry;
    if (!selectedEntry(entry))
        return;
    // With storage, a task running in the backup blocks the check; without storage, only an
    // earlier check of this window does.
    const bool busy = storage_ ? storage_->GetTaskState() == orvane::TASK_RUNNING
                               : (checkWorker_ && !checkWorker_->isFinished());
    if (busy) {
        context_.dialogs().inform(this, QMessageBox::Information, QStringLiteral("System Status"),
                                  QStringLiteral("Another Task is Running."));
        return;
    }
    if (refuseWhileCompiling())
        return;
    // "." stands for the folder shown, ".." for its parent: both are checked as folders.
    auto* worker = new CheckFileThread(storage_, reader_, shownFolderLba_, typeOfPartition(shownFolderLba_), entry.node);
    connect(worker, &CheckFileThread::UpdateLog, this, &vmexplorer::UpdateLog);
    connect(worker, &CheckFileThread::UpdateCurrentFile, this, &vmexplorer::UpdateCurrentFile);
    connect(worker, &CheckFileThread::UpdateStatus, this, [this](QString text) { ownStatus_ = text; });
    connect(worker, &CheckFileThread::UpdateProgress, this, &vmexplorer::UpdateCurrentFilePercent);
    checkWorker_ = worker;
    // Without storage no backup status is shown, so the window shows its own activity.
    if (!storage_)
        setOwnActivity(QStringLiteral("Checking Files ..."), true);
    startWorker(worker);
}

void vmexplorer::SaveSelectedFile()
{
    orvane::NodeEntry entry;
    if (!selectedEntry(entry))
        return;
    // A save needs a real entry; '.' and '..' would stand for a folder under another name.
    if (orvane::NodeTree::IsSelfOrParent(entry)) {
        UpdateLog(QStringLiteral("Select a folder by its own name to save it."));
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
        // A non-empty reason means the name had to change, and the log then says which name was
        // used and why.
        const std::string safe = names.Sanitise(entry.name, reason);
        target.destination = folder.toLocal8Bit() + '/' + QByteArray::fromStdString(safe);
        if (!reason.empty())
            UpdateLog(QStringLiteral("%1 is saved as %2 (%3).").arg(shown, QString::fromStdString(safe),
                                                                   QString::fromStdString(reason)));
    } else {
        const QString name = context_.dialogs().saveFileAs(this, QStringLiteral("Select Output File"), shown);
        if (name.isEmpty() || context_.refuseBackupAsOutput(name, name.toLocal8Bit()))
            return;
        target.destination = name.toLocal8Bit();
    }
    // The save reads through this window's reader. UpdateInterface shows its progress from
    // ownStatus_ and ownProgress_ while it runs.
    auto* worker = new SaveNodeThread(reader_, target);
    connect(worker, &SaveNodeThread::UpdateData, this, &vmexplorer::UpdateLog);
    connect(worker, &SaveNodeThread::Progress, this, &vmexplorer::UpdateCurrentFilePercent);
    connect(worker, &SaveNodeThread::SaveCompleted, this, [this](bool complete, QString summary) {
        setOwnActivity(complete ? QStringLiteral("Completed.") : QStringLiteral("Completed with problems."), false);
        context_.dialogs().inform(this, complete ? QMessageBox::Information : QMessageBox::Warning,
                                  QStringLiteral("Save File"), summary);
    });
    saveWorker_ = worker;
    setOwnActivity(QStringLiteral("Saving %1 ...").arg(shown), true);
    startWorker(worker);
}

// ---------------------------------------------------------------- status

void vmexplorer::setOwnActivity(const QString& text, bool running)
{
    ownStatus_ = text;
    statusLabel_->setText(text);
    // Starting an activity resets the bar to 0; ending one leaves the last value.
    if (running)
        UpdateCurrentFilePercent(0);
}

void vmexplorer::UpdateLog(QString text)
{
    QScrollBar* bar = log_->verticalScrollBar();
    // The log follows new lines only when the user has not scrolled up.
    const bool atEnd = bar->value() == bar->maximum();
    log_->append(text);
    if (atEnd)
        bar->setValue(bar->maximum());
}

void vmexplorer::UpdateCurrentFile(QString text)
{
    statusLabel_->setText(text);
}

void vmexplorer::UpdateCurrentFilePercent(int percent)
{
    // Worker percentages are clamped to 0..100 and kept for UpdateInterface to show again.
    ownProgress_ = std::clamp(percent, 0, 100);
    progressBar_->setValue(ownProgress_);
}

// A save of this window reports here; otherwise the backup's task does.
void vmexplorer::UpdateInterface()
{
    // While a save runs, or with no storage, the refresh shows the window's own status and
    // progress.
    if ((saveWorker_ && !saveWorker_->isFinished()) || !storage_) {
        statusLabel_->setText(ownStatus_);
        progressBar_->setValue(ownProgress_);
        return;
    }
    statusLabel_->setText(QString::fromLocal8Bit(storage_->GetStatus().c_str()));
    progressBar_->setValue(storage_->GetTaskProgress());
}
