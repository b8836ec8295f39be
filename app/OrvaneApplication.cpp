#include "OrvaneApplication.h"

#include <QAction>
#include <QDesktopServices>
#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QSplitter>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTextEdit>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>
#include <fcntl.h>
#include <unistd.h>

#include "BlockstoreDump.h"
#include "BufferDisplayWidget.h"
#include "DirItemMetaType.h"
#include "DumpBlockStoreThread.h"
#include "OpenFileAllocationThread.h"
#include "OpenFolderThread.h"
#include "OpenStorageThread.h"
#include "SameFile.h"
#include "SaveBlocksThread.h"
#include "SlotsModel.h"
#include "StatusEvaluation.h"
#include "StorageAllocationModel.h"
#include "SummaryPanel.h"
#include "UpdateMapThread.h"
#include "UpdateScreenThread.h"
#include "WindowDialogs.h"
#include "mapdisplay.h"

namespace {

const char* const kProgressStyle =
    " QProgressBar{ color:#ffffff;background-color:#9d9d9d ; text-align:center; border: 0px;padding: 0px;height:14px; }"
    "    QProgressBar::chunk {background-color: #2C95DD;    }";
constexpr int kPreviewLimit = 2 * 1024 * 1024;   // the preview holds at most 2 MiB
constexpr int kMaxBackupPath = 255;

bool isStoredFile(uint32_t type)
{
    return type == 2 || type == 3 || type == 5;
}

// Replaces the file's contents with `bytes`.
bool writeDump(const QByteArray& path, const std::vector<uint8_t>& bytes, size_t length)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    size_t done = 0;
    while (done < length) {
        const ssize_t n = ::write(fd, bytes.data() + done, length - done);
        if (n <= 0)
            break;
        done += size_t(n);
    }
    return ::close(fd) == 0 && done == length;
}

} // namespace

OrvaneApplication::OrvaneApplication(QWidget* parent)
    : QMainWindow(parent, Qt::WindowFlags()), dialogs_(std::make_unique<WindowDialogs>())
{
    orvane::app::RegisterDirItemMetaType();
    setWindowTitle(QStringLiteral("Orvane 1.1"));
    setObjectName(QStringLiteral("orvane"));
    buildMenus();
    buildToolbar();
    buildPanes();
    buildFolderTree();
    buildTables();
    buildStatusBar();
    progressBar_->setStyleSheet(QString::fromLatin1(kProgressStyle));
    progressBar_->setRange(0, 100);
    startRefreshThreads();
    setMinimumSize(640, 480);
    QDir().mkpath(QStringLiteral("logs"));
}

OrvaneApplication::~OrvaneApplication()
{
    // Workers read through the facade this window owns: they end before it does.
    stopWorkers();
    delete screenThread_;
    delete mapThread_;
}

void OrvaneApplication::setDialogs(std::unique_ptr<WindowDialogs> dialogs)
{
    dialogs_ = std::move(dialogs);
}

// ---------------------------------------------------------------- construction

void OrvaneApplication::buildMenus()
{
    QMenu* file = menuBar()->addMenu(QStringLiteral("File"));
    connect(file->addAction(QStringLiteral("Open Veeam Backup File")), &QAction::triggered, this, &OrvaneApplication::OpenBackupFile);
    connect(file->addAction(QStringLiteral("Close Opened Files")), &QAction::triggered, this, &OrvaneApplication::CloseOpenedFiles);

    QMenu* metadata = menuBar()->addMenu(QStringLiteral("Metadata"));
    QMenu* slotsMenu = metadata->addMenu(QStringLiteral("Slots"));
    slotsMenu->addAction(QStringLiteral("Open Slots File"));
    QMenu* blockstore = metadata->addMenu(QStringLiteral("BlockStore"));
    connect(blockstore->addAction(QStringLiteral("Dump Current Block")), &QAction::triggered, this, &OrvaneApplication::DumpCurrentBlock);
    connect(blockstore->addAction(QStringLiteral("Dump BlockStore Default Sequence")), &QAction::triggered, this, &OrvaneApplication::DumpBlockStore);
    connect(blockstore->addAction(QStringLiteral("Dump BlockStore Rebuilt")), &QAction::triggered, this, &OrvaneApplication::DumpBlockStoreFull);

    QMenu* view = menuBar()->addMenu(QStringLiteral("View"));
    connect(view->addAction(QStringLiteral("Show Summary")), &QAction::triggered, this, &OrvaneApplication::ShowSummary);
    connect(view->addAction(QStringLiteral("Show Slots")), &QAction::triggered, this, &OrvaneApplication::ShowBankStore);
    connect(view->addAction(QStringLiteral("Show BlockStore")), &QAction::triggered, this, &OrvaneApplication::ShowBlockStore);

    QMenu* help = menuBar()->addMenu(QStringLiteral("Help"));
    connect(help->addAction(QStringLiteral("On Line Help")), &QAction::triggered, this, &OrvaneApplication::OnLineHelp);
    connect(help->addAction(QStringLiteral("Remote Assistance")), &QAction::triggered, this, &OrvaneApplication::OnLineAssistance);

    QMenu* about = menuBar()->addMenu(QStringLiteral("About"));
    connect(about->addAction(QStringLiteral("About Orvane")), &QAction::triggered, this, &OrvaneApplication::About);
}

QToolButton* OrvaneApplication::makeToolButton(const QString& icon, const QString& tip, void (OrvaneApplication::*slot)())
{
    auto* button = new QToolButton(this);
    button->setIcon(QIcon(icon));
    button->setToolTip(tip);
    button->setIconSize(QSize(32, 32));
    connect(button, &QToolButton::clicked, this, slot);
    return button;
}

void OrvaneApplication::buildToolbar()
{
    auto* toolbar = new QToolBar(QStringLiteral("Orvane Toolbar"), this);
    toolbar->setObjectName(QStringLiteral("OrvaneToolbar"));
    toolbar->setIconSize(QSize(32, 32));
    toolbar->setMovable(false);
    addToolBar(Qt::TopToolBarArea, toolbar);

    toolbar->addWidget(makeToolButton(QStringLiteral(":icons/database.png"), QStringLiteral("Open Backup File"), &OrvaneApplication::OpenBackupFile));
    toolbar->addWidget(makeToolButton(QStringLiteral(":icons/vm.png"), QStringLiteral("Open Virtual Machine"), &OrvaneApplication::OpenVirtualDiskFile));
    toolbar->addWidget(makeToolButton(QStringLiteral(":icons/tools.png"), QStringLiteral("Options"), &OrvaneApplication::OpenVirtualDiskFile));
    stopButton_ = makeToolButton(QStringLiteral(":icons/stop.png"), QStringLiteral("Stop Current Process"), &OrvaneApplication::StopProcess);
    stopButton_->setEnabled(false);
    toolbar->addWidget(stopButton_);
    toolbar->addSeparator();
    dumpButton_ = makeToolButton(QStringLiteral(":icons/dumpblockstore.png"), QStringLiteral("Dump BlockStore"), &OrvaneApplication::DumpBlockStore);
    toolbar->addWidget(dumpButton_);
    scanButton_ = makeToolButton(QStringLiteral(":icons/first_aid.png"), QStringLiteral("Scan Veeam File"), &OrvaneApplication::ScanVeeamFile);
    scanButton_->setEnabled(false);
    toolbar->addWidget(scanButton_);

    auto* spacer = new QWidget(this);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    toolbar->addWidget(spacer);
    toolbar->addWidget(makeToolButton(QStringLiteral(":icons/cloud.png"), QStringLiteral("Cloud Evaluation"), &OrvaneApplication::CloudUpload));
}

void OrvaneApplication::buildPanes()
{
    topPane_ = new QWidget(this);
    bottomPane_ = new QWidget(this);
    blockstorePage_ = new QWidget();
    slotsPage_ = new QWidget();
    rightTabs_ = new QTabWidget();
    // Only explorer tabs get close buttons: they are removed as they are added.
    rightTabs_->setTabsClosable(true);
    connect(rightTabs_, &QTabWidget::tabCloseRequested, this, &OrvaneApplication::closeExplorerWindow);
    leftTabs_ = new QTabWidget();
    bottomTabs_ = new QTabWidget();
    bottomTabs_->setTabPosition(QTabWidget::South);
    bottomTabs_->setFocusPolicy(Qt::NoFocus);
    log_ = new QTextEdit();
    log_->setReadOnly(true);
    progressBar_ = new QProgressBar();
    preview_ = new BufferDisplayWidget();
    dataMap_ = new mapdisplay();
    explorerCount_ = 0;

    summary_ = new SummaryPanel();

    auto* horizontal = new QSplitter(Qt::Horizontal);
    horizontal->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    horizontal->addWidget(leftTabs_);
    horizontal->addWidget(rightTabs_);
    horizontal->setSizes({200, 800});
    auto* topLayout = new QVBoxLayout(topPane_);
    topLayout->addWidget(horizontal);

    auto* bottomLayout = new QVBoxLayout(bottomPane_);
    bottomLayout->addWidget(bottomTabs_);
    bottomLayout->addWidget(progressBar_);

    auto* vertical = new QSplitter(Qt::Vertical, this);
    vertical->addWidget(topPane_);
    vertical->addWidget(bottomPane_);
    // The preview needs a dozen rows to be useful: the bottom pane gets two fifths.
    vertical->setSizes({600, 400});
    setCentralWidget(vertical);

    // The summary scrolls rather than holding the panes apart on small screens.
    auto* summaryScroll = new QScrollArea();
    summaryScroll->setWidget(summary_);
    summaryScroll->setWidgetResizable(true);
    summaryScroll->setFrameShape(QFrame::NoFrame);
    rightTabs_->addTab(summaryScroll, QStringLiteral("Storage Summary"));
    rightTabs_->addTab(slotsPage_, QStringLiteral("Slots"));
    rightTabs_->addTab(blockstorePage_, QStringLiteral("Blockstore Table"));
    for (int i = SummaryTab; i <= BlockstoreTab; ++i)
        rightTabs_->tabBar()->setTabButton(i, QTabBar::RightSide, nullptr);

    bottomTabs_->addTab(log_, QStringLiteral("Current Log"));
    bottomTabs_->addTab(preview_, QStringLiteral("Data Preview"));
    bottomTabs_->addTab(dataMap_, QStringLiteral("Data Map"));
}

void OrvaneApplication::buildFolderTree()
{
    treeModel_ = new QStandardItemModel(this);
    folderTree_ = new QTreeView();
    folderTree_->setObjectName(QStringLiteral("FileSystemTree"));
    folderTree_->setHeaderHidden(true);
    folderTree_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    folderTree_->setSelectionMode(QAbstractItemView::SingleSelection);
    folderTree_->setFrameShape(QFrame::Panel);
    folderTree_->setContextMenuPolicy(Qt::CustomContextMenu);
    folderTree_->setModel(treeModel_);
    connect(folderTree_, &QTreeView::doubleClicked, this, &OrvaneApplication::OpenFolder);
    connect(folderTree_, &QTreeView::customContextMenuRequested, this, &OrvaneApplication::ShowTreeContextMenu);
    leftTabs_->addTab(folderTree_, QStringLiteral("Storage Files"));
}

namespace {

QTableView* makeTable(QWidget* page, QWidget* parent, bool alternating)
{
    auto* table = new QTableView(parent);
    table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->verticalHeader()->hide();
    table->verticalHeader()->setDefaultSectionSize(20);
    table->horizontalHeader()->setStretchLastSection(true);
    table->setShowGrid(true);
    table->setWordWrap(false);
    table->setAlternatingRowColors(alternating);
    table->setContextMenuPolicy(Qt::CustomContextMenu);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(table);
    return table;
}

} // namespace

void OrvaneApplication::buildTables()
{
    blockstoreTable_ = makeTable(blockstorePage_, this, false);
    connect(blockstoreTable_, &QTableView::clicked, this, &OrvaneApplication::SelectedTableItem);
    connect(blockstoreTable_, &QTableView::doubleClicked, this, &OrvaneApplication::DecompressCurrentBlock);
    slotsTable_ = makeTable(slotsPage_, this, true);
    connect(slotsTable_, &QTableView::clicked, this, &OrvaneApplication::SelectedSlotItem);
    connect(slotsTable_, &QTableView::entered, this, &OrvaneApplication::SelectedSlotItem);
    resetTables();
}

void OrvaneApplication::buildStatusBar()
{
    statusText_ = new QLabel(this);
    statusText_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    auto* offsetCaption = new QLabel(QStringLiteral("Current Offset:"), this);
    offsetValue_ = new QLabel(this);
    offsetValue_->setFixedWidth(200);
    statusBar()->addWidget(statusText_, 1);
    statusBar()->addWidget(offsetCaption);
    statusBar()->addWidget(offsetValue_);
}

void OrvaneApplication::startRefreshThreads()
{
    screenThread_ = new UpdateScreenThread();
    connect(screenThread_, &UpdateScreenThread::update_interface, this, &OrvaneApplication::UpdateInterface);
    screenThread_->start();
    mapThread_ = new UpdateMapThread();
    connect(mapThread_, &UpdateMapThread::update_map, this, &OrvaneApplication::UpdateMap);
    mapThread_->start();
}

// ---------------------------------------------------------------- workers

void OrvaneApplication::track(QThread* worker)
{
    workers_.removeAll(QPointer<QThread>());
    workers_.append(QPointer<QThread>(worker));
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    if (workerStartHook_)
        workerStartHook_(worker);
}

bool OrvaneApplication::hasRunningWorker() const
{
    for (const QPointer<QThread>& worker : workers_)
        if (worker && !worker->isFinished())
            return true;
    return false;
}

void OrvaneApplication::stopWorkers()
{
    storage_.SetTaskState(orvane::TASK_STOP_REQUESTED);
    for (const QPointer<QThread>& worker : workers_)
        if (worker)
            worker->wait();
}

// ---------------------------------------------------------------- opening a backup

void OrvaneApplication::OpenBackupFile()
{
    const QString path = dialogs_->openFile(this, QStringLiteral("Select Backup file"), WindowDialogs::startFolder());
    if (path.isEmpty())
        return;
    openBackupPath(path);
}

void OrvaneApplication::openBackupPath(const QString& path)
{
    // The facade is never closed under a worker that reads through it.
    if (hasRunningWorker() || (storage_.GetTaskState() != orvane::TASK_IDLE
                               && storage_.GetTaskState() != orvane::TASK_STOP_REQUESTED)) {
        dialogs_->inform(nullptr, QMessageBox::Information, QStringLiteral("System Status"), QStringLiteral("Another Task is Running."));
        return;
    }
    const QByteArray localPath = path.toLocal8Bit();
    if (localPath.size() > kMaxBackupPath) {
        dialogs_->inform(this, QMessageBox::Warning, QStringLiteral("Select Backup file"),
                         QStringLiteral("The path is longer than %1 bytes; move or rename the backup file.").arg(kMaxBackupPath));
        return;
    }
    if (storage_.IsOpen())
        closeBackup();
    backupPath_ = localPath;

    auto* worker = new OpenStorageThread(&storage_, backupPath_);
    summary_->setText(QStringLiteral("Current File:"), QString::fromLocal8Bit(backupPath_));
    connect(worker, &OpenStorageThread::UpdateData, this, &OrvaneApplication::UpdateLog);
    connect(worker, &OpenStorageThread::UpdateTreeModel, this, &OrvaneApplication::UpdateFileSystemObjects);
    connect(worker, &OpenStorageThread::UpdateStorageTable, this, &OrvaneApplication::UpdateStorageTableData);
    connect(worker, &OpenStorageThread::UpdateSlotsTableData, this, &OrvaneApplication::UpdateSlotsTableData);
    connect(worker, &OpenStorageThread::VolumeErrorDetected, this, &OrvaneApplication::UpdateVolumeError);
    connect(worker, &OpenStorageThread::FileErrorDetected, this, &OrvaneApplication::UpdateFileError);
    track(worker);
    worker->start(QThread::InheritPriority);
}

void OrvaneApplication::closeBackup()
{
    CloseOpenedFiles();
    slotRecords_.clear();
    storage_.Close();
    resetTables();
    treeModel_->clear();
    foldersOpening_.clear();
    currentTreeItem_ = nullptr;
    currentTreeIndex_ = QModelIndex();
}

void OrvaneApplication::resetTables()
{
    replaceSlotsModel(new SlotsModel(this));
    replaceBlockstoreModel(new StorageAllocationModel(this));
    blockReader_.reset();
}

// A replaced model is released with its records: a blockstore list can be
// tens of megabytes, and every opening brings a new one.
void OrvaneApplication::replaceSlotsModel(SlotsModel* model)
{
    QItemSelectionModel* oldSelection = slotsTable_->selectionModel();
    SlotsModel* old = slotsModel_;
    slotsModel_ = model;
    slotsTable_->setModel(model);
    connect(slotsTable_->selectionModel(), &QItemSelectionModel::currentRowChanged, this, &OrvaneApplication::ChangedSlotRecord);
    if (old)
        old->deleteLater();
    if (oldSelection)
        oldSelection->deleteLater();
}

void OrvaneApplication::replaceBlockstoreModel(StorageAllocationModel* model)
{
    QItemSelectionModel* oldSelection = blockstoreTable_->selectionModel();
    StorageAllocationModel* old = blockstoreModel_;
    blockstoreModel_ = model;
    blockstoreTable_->setModel(model);
    connect(blockstoreTable_->selectionModel(), &QItemSelectionModel::currentRowChanged, this, &OrvaneApplication::ChangedRecord);
    if (old)
        old->deleteLater();
    if (oldSelection)
        oldSelection->deleteLater();
}

// ---------------------------------------------------------------- folder tree

void OrvaneApplication::UpdateFileSystemObjects(QStandardItem* item)
{
    treeModel_->appendRow(item);
}

void OrvaneApplication::OpenFolder(QModelIndex index)
{
    if (!index.isValid())
        return;
    QStandardItem* item = treeModel_->itemFromIndex(index);
    currentTreeItem_ = item;
    currentTreeIndex_ = index;
    orvane::veeam_dir_item_record record;
    if (!item || item->hasChildren() || !orvane::app::DirItemOf(item, record))
        return;
    switch (record.type()) {
    case 1: {
        const orvane::PageRef children = record.childrenRef();
        // A folder is read once, also while its first reading is still under way.
        const QPersistentModelIndex target(index);
        if (foldersOpening_.contains(target))
            return;
        foldersOpening_.insert(target);
        auto* worker = new OpenFolderThread(&storage_, children.page, children.bank);
        // Items go under the folder that was opened, even when the user has
        // double-clicked another item since.
        connect(worker, &OpenFolderThread::UpdateTreeModel, this,
                [this, target](QStandardItem* child) { appendFolderItem(target, child); });
        connect(worker, &QThread::finished, this, [this, target] { foldersOpening_.remove(target); });
        connect(worker, &OpenFolderThread::UpdateData, this, &OrvaneApplication::UpdateLog);
        track(worker);
        worker->start(QThread::InheritPriority);
        break;
    }
    case 3:
        if (storage_.GetTaskState() != orvane::TASK_IDLE) {
            dialogs_->inform(this, QMessageBox::Information, QStringLiteral("Running Process"),
                             QStringLiteral("Stop Running Task Before Opening Files."));
            return;
        }
        if (record.size() < storage_.GetBlockSize())
            dialogs_->inform(this, QMessageBox::Information, QStringLiteral("Unsupported File"),
                             QStringLiteral("This Version does support only sparse files."));
        break;
    default:
        // Stored disks open in the explorer, which a later version adds.
        break;
    }
}

void OrvaneApplication::UpdateFolderItem(QStandardItem* item)
{
    appendFolderItem(QPersistentModelIndex(currentTreeIndex_), item);
}

void OrvaneApplication::appendFolderItem(const QPersistentModelIndex& folder, QStandardItem* item)
{
    QStandardItem* parent = folder.isValid() ? treeModel_->itemFromIndex(folder) : nullptr;
    if (!parent) {
        delete item;   // the tree was cleared (another backup opened) while the folder was read
        return;
    }
    parent->appendRow(item);
    folderTree_->expandAll();
}

// ---------------------------------------------------------------- explorer tabs

void OrvaneApplication::OpenVirtualDiskFile()
{
    // The virtual machine explorer is added by a later version.
}

void OrvaneApplication::CloseOpenedFiles()
{
    for (int i = rightTabs_->count() - 1; i >= FirstExplorerTab; --i) {
        QWidget* page = rightTabs_->widget(i);
        if (page && page->objectName().contains(QLatin1String("explorer"))) {
            rightTabs_->removeTab(i);
            delete page;
        }
    }
    explorerCount_ = 0;
}

void OrvaneApplication::closeExplorerWindow(int index)
{
    if (index < FirstExplorerTab || index >= rightTabs_->count())
        return;
    QWidget* page = rightTabs_->widget(index);
    rightTabs_->removeTab(index);
    delete page;
}

// ---------------------------------------------------------------- scan and errors

void OrvaneApplication::ScanVeeamFile()
{
    if (storage_.GetTaskState() == orvane::TASK_RUNNING) {
        dialogs_->inform(nullptr, QMessageBox::Information, QStringLiteral("System Status"), QStringLiteral("Another Task is Running."));
        return;
    }
    UpdateLog(QStringLiteral("The file analysis is not available in this version."));
}

void OrvaneApplication::ScanCompleted(int result)
{
    if (result == -12)
        dialogs_->inform(this, QMessageBox::Information, QStringLiteral("Scan Process"),
                         QStringLiteral("File is inconsistent or is not a Veeam Backup File."));
}

bool OrvaneApplication::askProceedToAnalysis()
{
    return dialogs_->ask(this, QMessageBox::Critical, QStringLiteral("Critical Metadata Error"),
                         QStringLiteral("Slots Record Corruption. Proceed to File Analysis ?"))
        == QMessageBox::Yes;
}

void OrvaneApplication::UpdateVolumeError()
{
    if (askProceedToAnalysis())
        ScanVeeamFile();
    stopButton_->setEnabled(true);
    scanButton_->setEnabled(true);
}

void OrvaneApplication::UpdateFileError()
{
    dialogs_->inform(this, QMessageBox::Critical, QStringLiteral("Critical Error"), QStringLiteral("File Access or File Corruption Error"));
}

// ---------------------------------------------------------------- summary and tables

std::vector<orvane::BankRecord> OrvaneApplication::readSlotRecords(uint32_t count) const
{
    std::vector<orvane::BankRecord> records;
    QFile file(QString::fromLocal8Bit(storage_.Engine().SlotsFilePath().c_str()));
    if (!file.open(QIODevice::ReadOnly))
        return records;
    // Only what the file holds: a short file leaves the missing banks unread.
    const QByteArray bytes = file.read(qint64(count) * qint64(orvane::BankRecord::kSize));
    for (int at = 0; at + int(orvane::BankRecord::kSize) <= bytes.size(); at += int(orvane::BankRecord::kSize))
        records.push_back(orvane::BankRecord::decode(orvane::ByteSpan(bytes.constData() + at, orvane::BankRecord::kSize)));
    return records;
}

void OrvaneApplication::UpdateSlotsTableData()
{
    const uint32_t count = storage_.GetBankCount();
    summary_->setText(QStringLiteral("Volume Slots:"), QString::number(count));
    summary_->setText(QStringLiteral("File Size:"), QString::number(storage_.GetContainerSize()));
    summary_->setText(QStringLiteral("Volume Format:"), QString::number(storage_.GetFormatVersion()));
    summary_->setText(QStringLiteral("Snapshot Format:"), QString::number(storage_.GetSnapshotFormat()));
    summary_->setText(QStringLiteral("Block Size:"), QString::number(storage_.GetHeaderBlockSize()));
    summary_->setText(QStringLiteral("Cluster Align:"), QString::number(storage_.GetClusterAlign()));
    if (count == 0) {
        summary_->setText(QStringLiteral("Metadata Status:"), QStringLiteral("No Metadata Slots Detected."));
        summary_->setText(QStringLiteral("Blockstore Status:"), QStringLiteral("Blockstore is Not available."));
        if (askProceedToAnalysis())
            ScanVeeamFile();
        return;
    }
    slotRecords_ = readSlotRecords(count);
    if (slotRecords_.size() < count)
        UpdateLog(QStringLiteral("slots.dat holds %1 of %2 bank records; the missing banks count as bad.")
                      .arg(slotRecords_.size()).arg(count));
    slotsModel_->setRecords(slotRecords_);
    showVerdict(slotRecords_, count);
    stopButton_->setEnabled(true);
    scanButton_->setEnabled(true);
}

void OrvaneApplication::showVerdict(const std::vector<orvane::BankRecord>& records, uint32_t count)
{
    const orvane::app::MetadataVerdict verdict = orvane::app::EvaluateBanks(records, count);
    summary_->setBadge(QStringLiteral("File Type:"), SummaryPanel::kGreen1, QStringLiteral("Veeam Backup File"));
    if (verdict.allGood()) {
        summary_->setBadge(QStringLiteral("Metadata Status:"), SummaryPanel::kGreen2, verdict.metadataStatusText());
        summary_->setBadge(QStringLiteral("File Status:"), SummaryPanel::kGreen2, QStringLiteral("DataSet in Good Status"));
        summary_->setBadge(QStringLiteral("Blockstore Status:"), SummaryPanel::kGreen2, QStringLiteral("Available"));
    } else {
        summary_->setBadge(QStringLiteral("Metadata Status:"), SummaryPanel::kRed1, verdict.metadataStatusText());
        summary_->setBadge(QStringLiteral("File Status:"), SummaryPanel::kRed2, QStringLiteral("DataSet Corruption"));
        summary_->setBadge(QStringLiteral("Blockstore Status:"), SummaryPanel::kOrange1, QStringLiteral("Partially available"));
    }
    summary_->setText(QStringLiteral("Blockstore Blocks:"), QString::number(storage_.GetBlockstoreCount() * 1024) + QStringLiteral(" KB"));
}

void OrvaneApplication::UpdateStorageTableData()
{
    for (int i = SummaryTab; i <= BlockstoreTab; ++i)
        rightTabs_->setTabEnabled(i, true);
    summary_->setText(QStringLiteral("Volume Blockstore Count:"), QString::number(storage_.GetBlockstoreCount()));
    if (storage_.GetBankCount() == 0) {
        summary_->setBadge(QStringLiteral("Metadata Status:"), SummaryPanel::kRed3, QStringLiteral("No Metadata Slots Detected."));
        summary_->setBadge(QStringLiteral("Blockstore Status:"), SummaryPanel::kRed3, QStringLiteral("Blockstore is Not available."));
    }
    auto* loader = new LoadBlockstoreThread(&storage_);
    connect(loader, &LoadBlockstoreThread::Loaded, this, &OrvaneApplication::InstallBlockstoreTable);
    track(loader);
    loader->start(QThread::InheritPriority);
}

void OrvaneApplication::InstallBlockstoreTable(BlockRecordListPtr records, quint64 count)
{
    blockReader_ = records;
    auto* model = new StorageAllocationModel(this);
    model->setRecords(records, count);
    replaceBlockstoreModel(model);
}

void OrvaneApplication::SelectedTableItem(QModelIndex index)
{
    orvane::BlockRecord record;
    if (!blockReader_ || !index.isValid() || blockReader_->Get(uint64_t(index.row()), record) != 0)
        return;
    // The stored bytes of one block; what lies between the compressed and the
    // allocated size shows as zeros.
    const uint32_t shown = std::min<uint32_t>(record.allocatedSize(), kPreviewLimit);
    std::vector<uint8_t> buffer(size_t(shown) + 1, 0);
    const uint32_t stored = std::min(record.compressedSize(), shown);
    if (storage_.ReadRaw(record.offset(), stored, buffer.data()) < 0)
        std::fill(buffer.begin(), buffer.end(), 0);
    preview_->setBaseOffset(record.offset());
    preview_->setData(buffer.data(), int(shown));
}

void OrvaneApplication::ChangedRecord(QModelIndex current, QModelIndex)
{
    SelectedTableItem(current);
}

bool OrvaneApplication::decompressRecord(const QModelIndex& index, std::vector<uint8_t>& out, orvane::BlockRecord& record)
{
    if (!blockReader_ || !index.isValid() || blockReader_->Get(uint64_t(index.row()), record) != 0)
        return false;
    // Unpacked as the dumps unpack it: the source size out of the allocated bytes.
    storage_.ReadBlockAs(record.offset(), record.compressedSize(), record.sourceSize(), record.allocatedSize(), out, nullptr,
                         record.compression());
    return true;
}

void OrvaneApplication::DecompressCurrentBlock(QModelIndex index)
{
    std::vector<uint8_t> block;
    orvane::BlockRecord record;
    if (!decompressRecord(index, block, record))
        return;
    preview_->setBaseOffset(record.offset());
    preview_->setData(block.data(), int(block.size()));
}

void OrvaneApplication::DumpCurrentBlock()
{
    const QString name = dialogs_->saveFile(this, QStringLiteral("Select Output File"), WindowDialogs::startFolder());
    if (name.isEmpty())
        return;
    const QByteArray path = name.toLocal8Bit();
    std::vector<uint8_t> block;
    orvane::BlockRecord record;
    if (!decompressRecord(blockstoreTable_->currentIndex(), block, record))
        return;
    preview_->setBaseOffset(record.offset());
    preview_->setData(block.data(), int(block.size()));
    if (refuseBackupAsOutput(name, path))
        return;
    if (writeDump(path, block, block.size()))
        UpdateLog(QStringLiteral("Block at offset %1 dumped to %2 (%3 bytes).").arg(record.offset()).arg(name).arg(block.size()));
    else
        UpdateLog(QStringLiteral("Cannot write ") + name + QStringLiteral(": ") + QString::fromLocal8Bit(strerror(errno)));
}

void OrvaneApplication::SelectedSlotItem(QModelIndex index)
{
    if (!index.isValid() || index.row() < 0 || size_t(index.row()) >= slotRecords_.size())
        return;
    const uint64_t offset = slotRecords_[size_t(index.row())].primaryOffset;
    std::vector<uint8_t> page(4097, 0);
    if (storage_.ReadRaw(offset, 4096, page.data()) < 0)
        std::fill(page.begin(), page.end(), 0);
    preview_->setData(page.data(), 4096);
    preview_->setBaseOffset(offset);
}

void OrvaneApplication::ChangedSlotRecord(QModelIndex current, QModelIndex)
{
    SelectedSlotItem(current);
}

// ---------------------------------------------------------------- dumps

bool OrvaneApplication::refuseBackupAsOutput(const QString& name, const QByteArray& path)
{
    if (!orvane::SameFile(path.toStdString(), backupPath_.toStdString()))
        return false;
    UpdateLog(QStringLiteral("Dump refused: ") + name + QStringLiteral(" is the backup file itself."));
    return true;
}

void OrvaneApplication::DumpBlockStore()
{
    const QString question = QStringLiteral("BlockStore Sparse Dump will generate a raw unordered binary file."
                                            "This Feature assumes result should be post processed by forensic tools. Continue ?");
    if (dialogs_->ask(nullptr, QMessageBox::Warning, QStringLiteral("Block Store Sparse Dump Function"), question)
        == QMessageBox::No)
        return;
    startBlockstoreDump(orvane::BlockstoreDump::DefaultSequence);
}

void OrvaneApplication::DumpBlockStoreFull()
{
    startBlockstoreDump(orvane::BlockstoreDump::RebuiltSequence);
}

void OrvaneApplication::startBlockstoreDump(int mode)
{
    const QString name = dialogs_->saveFile(this, QStringLiteral("Select Output File"), WindowDialogs::startFolder());
    if (name.isEmpty())
        return;
    const QByteArray path = name.toLocal8Bit();
    if (refuseBackupAsOutput(name, path))
        return;
    auto* worker = new DumpBlockStoreThread(&storage_, path, mode);
    connect(worker, &DumpBlockStoreThread::UpdateData, this, &OrvaneApplication::UpdateLog);
    track(worker);
    worker->start(QThread::InheritPriority);
}

QMenu* OrvaneApplication::makeTreeContextMenu(const QModelIndex& index)
{
    orvane::veeam_dir_item_record record;
    if (!index.isValid() || !orvane::app::DirItemOf(treeModel_->itemFromIndex(index), record) || !isStoredFile(record.type()))
        return nullptr;
    auto* menu = new QMenu(this);
    const QPersistentModelIndex target(index);
    connect(menu->addAction(QStringLiteral("Save Stored File\u2026")), &QAction::triggered, this,
            [this, target] { SaveStoredFile(target); });
    return menu;
}

void OrvaneApplication::ShowTreeContextMenu(const QPoint& position)
{
    std::unique_ptr<QMenu> menu(makeTreeContextMenu(folderTree_->indexAt(position)));
    if (menu)
        menu->exec(folderTree_->viewport()->mapToGlobal(position));
}

bool OrvaneApplication::isSavingStoredFile() const
{
    return saveWorker_ && !saveWorker_->isFinished();
}

// The dump sets the task state to 1 over whatever is there, so it must not
// start under another task, nor under one that was asked to stop and has not
// ended yet (the request would be lost). A stop asked for while nothing ran
// stays in the state and does not block.
bool OrvaneApplication::refuseWhileTaskRuns()
{
    const int state = storage_.GetTaskState();
    const bool busy = isSavingStoredFile() || (state == orvane::TASK_STOP_REQUESTED ? hasRunningWorker() : state != orvane::TASK_IDLE);
    if (busy)
        dialogs_->inform(this, QMessageBox::Information, QStringLiteral("Running Process"),
                         QStringLiteral("Stop Running Task Before Opening Files."));
    return busy;
}

void OrvaneApplication::SaveStoredFile(const QModelIndex& index)
{
    orvane::veeam_dir_item_record record;
    if (!index.isValid() || !orvane::app::DirItemOf(treeModel_->itemFromIndex(index), record) || !isStoredFile(record.type()))
        return;
    if (refuseWhileTaskRuns())
        return;
    const QString name = dialogs_->saveFile(this, QStringLiteral("Select Output File"), WindowDialogs::startFolder());
    // The dialog ran an event loop: a task may have started meanwhile.
    if (name.isEmpty() || refuseWhileTaskRuns())
        return;
    const QByteArray path = name.toLocal8Bit();
    if (refuseBackupAsOutput(name, path))
        return;
    auto* worker = new SaveBlocksThread(&storage_, nullptr, path, 0, record.size(), record.tableRef());
    connect(worker, &SaveBlocksThread::UpdateLog, this, &OrvaneApplication::UpdateLog);
    saveWorker_ = worker;
    track(worker);
    worker->start(QThread::InheritPriority);
}

void OrvaneApplication::ShowFileAllocationError(int result)
{
    const QString text = OpenFileAllocationThread::ErrorText(result);
    if (!text.isEmpty())
        dialogs_->inform(this, QMessageBox::Warning, OpenFileAllocationThread::ErrorTitle(), text);
}

// ---------------------------------------------------------------- task control and refresh

void OrvaneApplication::StopProcess()
{
    const int state = storage_.GetTaskState();
    const QString question = QStringLiteral("Stopping a compiling task could lead to incomplete/corrupted results. Stop process ?");
    if (state == orvane::TASK_COMPILING || state == orvane::TASK_RUNNING) {
        const QString title = state == orvane::TASK_COMPILING ? QStringLiteral("Compiling Process") : QStringLiteral("Running Process");
        if (dialogs_->ask(nullptr, QMessageBox::Warning, title, question) == QMessageBox::No)
            return;
    } else if (state == orvane::TASK_UPLOADING) {
        UpdateLog(QStringLiteral("Upload Interrupted."));
    }
    storage_.SetTaskState(orvane::TASK_STOP_REQUESTED);
}

void OrvaneApplication::UpdateLog(QString text)
{
    QScrollBar* bar = log_->verticalScrollBar();
    const bool atEnd = bar->value() == bar->maximum();
    log_->append(text);
    if (atEnd)
        bar->setValue(bar->maximum());
}

void OrvaneApplication::UpdateInterface()
{
    const bool savingBlocks = isSavingStoredFile() && storage_.GetTaskState() == orvane::TASK_RUNNING;
    if (storage_.IsOpen()) {
        orvane::ScanCounters& counters = storage_.GetScanCounters();
        summary_->setText(QStringLiteral("Compressed Blocks:"), QString::number(counters.compressedBlocks.load()));
        summary_->setText(QStringLiteral("Metadata:"), QString::number(counters.metadataSectors.load()));
        offsetValue_->setText(QString::number(storage_.GetLastMapPosition() * 1048576ull));
        // A stored file's dump reports through the facade's own status and progress.
        const std::string status = savingBlocks ? storage_.GetStatus() : storage_.GetEngineStatus();
        statusText_->setText(QString::fromLocal8Bit(status.c_str()));
        summary_->setText(QStringLiteral("Current Offset:"), QString::number(counters.offset.load()) + QStringLiteral(" (")
                                                                 + QString::number(storage_.GetProgress()) + QStringLiteral("%)"));
    }
    progressBar_->setValue(savingBlocks ? storage_.GetTaskProgress() : storage_.GetProgress());
}

void OrvaneApplication::UpdateMap()
{
    const quint64 length = storage_.GetDataMapSize();
    if (length == 0)
        return;
    dataMap_->setMapLength(length);
    dataMap_->setMapBytes(&storage_.GetDataMap());
    dataMap_->setCurrent(storage_.GetLastMapPosition());
    dataMap_->update();
}

// ---------------------------------------------------------------- commands of later versions and help

void OrvaneApplication::CloudUpload()
{
    UpdateLog(QStringLiteral("The remote analysis upload is not available in this version."));
}

void OrvaneApplication::ShowSummary()
{
    rightTabs_->setCurrentIndex(SummaryTab);
}

void OrvaneApplication::ShowBankStore()
{
    rightTabs_->setCurrentIndex(SlotsTab);
}

void OrvaneApplication::ShowBlockStore()
{
    rightTabs_->setCurrentIndex(BlockstoreTab);
}

void OrvaneApplication::About()
{
    QMessageBox::about(this, QStringLiteral("About Orvane"),
                       QStringLiteral("Orvane 1.1\nOpens Veeam backup containers read-only, lays their structure open "
                                      "and salvages the contents of damaged ones."));
}

void OrvaneApplication::openUrlSetting(const char* key, const char* fallback)
{
    QSettings settings(QStringLiteral("Orvane"), QStringLiteral("Orvane"));
    QDesktopServices::openUrl(QUrl(settings.value(QLatin1String(key), QLatin1String(fallback)).toString()));
}

void OrvaneApplication::OnLineHelp()
{
    openUrlSetting("help/url", "https://orvane.example.org/help");
}

void OrvaneApplication::OnLineAssistance()
{
    openUrlSetting("help/contactUrl", "https://orvane.example.org/contact");
}

void OrvaneApplication::SelectedSlotRow(QModelIndex) {}
void OrvaneApplication::SelectedFileTableItem(QModelIndex) {}
void OrvaneApplication::ChangedFileRecord(QModelIndex, QModelIndex) {}
void OrvaneApplication::UpdateFileTableData() {}
