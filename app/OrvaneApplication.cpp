/*
 * Main window that builds its menus, toolbar, shared widgets, controllers and panes, then starts
 * two refresh threads whose signals drive `UpdateInterface` and `UpdateMap`. Every read of the
 * backup runs on a worker thread started here or by a controller through the `WindowContext`, and
 * each is registered with `track()` so `hasRunningWorker` and `stopWorkers` can see it. Workers
 * and explorer tabs all read through the one facade `storage_`. For that reason, opening or
 * closing a backup first removes the stored-disk tabs, and the destructor stops workers before
 * anything else goes. The right pane keeps three fixed tabs, and explorer tabs follow them.
 */
#include "OrvaneApplication.h"

#include <QAction>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTextEdit>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>

#include "BlockstoreDump.h"
#include "BufferDisplayWidget.h"
#include "CloudUploadController.h"
#include "DirItemMetaType.h"
#include "DumpBlockStoreThread.h"
#include "FolderTreeController.h"
#include "OpenFileAllocationThread.h"
#include "OpenStorageThread.h"
#include "OpeningSequence.h"
#include "RecentFiles.h"
#include "ScanFileThread.h"
#include "StoreTablesController.h"
#include "SummaryController.h"
#include "SummaryPanel.h"
#include "UnavailableCommand.h"
#include "UpdateMapThread.h"
#include "UpdateScreenThread.h"
#include "WindowDialogs.h"
#include "WindowSettings.h"
#include "mapdisplay.h"
#include "vmexplorer.h"

namespace {

// The style sheet shared by the window's one progress bar, applied in the constructor.
const char* const kProgressStyle =
    " QProgressBar{ color:#ffffff;background-color:#9d9d9d ; text-align:center; border: 0px;padding: 0px;height:14px; }"
    "    QProgressBar::chunk {background-color: #2C95DD;    }";
// The limit counts bytes of the path in the local 8-bit encoding, not characters.
constexpr int kMaxBackupPath = 255;

} // namespace

OrvaneApplication::OrvaneApplication(QWidget* parent)
    : QMainWindow(parent, Qt::WindowFlags()), dialogs_(std::make_unique<WindowDialogs>()), context_(makeContext())
{
    // The record type is registered before any worker can queue a `DirItemRecord` across threads.
    orvane::app::RegisterDirItemMetaType();
    setObjectName(QStringLiteral("orvane"));
    showOpenFileInTitle();
    setAcceptDrops(true);
    buildMenus();
    buildToolbar();
    // Shared widgets come before the controllers because `StoreTablesController` is handed
    // `preview_`.
    buildSharedWidgets();
    buildControllers();
    // Panes come after the controllers because they lay out the controllers' views and the summary
    // panel.
    buildPanes();
    buildStatusBar();
    // `progressBar_` exists only once `buildSharedWidgets` has run.
    progressBar_->setStyleSheet(QString::fromLatin1(kProgressStyle));
    progressBar_->setRange(0, 100);
    startRefreshThreads();
    setMinimumSize(640, 480);
    rememberLayout();
    const WindowSettings settings;
    // Settings are applied last, once every widget they may touch exists.
    setWorkRoot(settings.workRoot());
    setTrace(settings.traceAsked());
}

OrvaneApplication::~OrvaneApplication()
{
    // Workers read through the facade this window owns: they end before it does.
    stopWorkers();
    // Explorer tabs read through the facade and the engine: they go first.
    closeAllExplorerTabs();
    delete screenThread_;
    delete mapThread_;
}

void OrvaneApplication::setDialogs(std::unique_ptr<WindowDialogs> dialogs)
{
    // Controllers fetch the dialogs through `context.dialogs`, so they use the replacement from
    // their next call on.
    dialogs_ = std::move(dialogs);
}

QStandardItemModel* OrvaneApplication::treeModel() const
{
    return folders_->model();
}

QTreeView* OrvaneApplication::folderTree() const
{
    return folders_->view();
}

QTableView* OrvaneApplication::slotsTable() const
{
    return storeTables_->slotsTable();
}

QTableView* OrvaneApplication::blockstoreTable() const
{
    return storeTables_->blockstoreTable();
}

SummaryPanel* OrvaneApplication::summary() const
{
    return summary_->panel();
}

// ---------------------------------------------------------------- construction

void OrvaneApplication::buildMenus()
{
    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    QAction* open = file->addAction(QStringLiteral("&Open Veeam Backup File"));
    open->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    connect(open, &QAction::triggered, this, &OrvaneApplication::OpenBackupFile);
    recentMenu_ = file->addMenu(QStringLiteral("Open &Recent"));
    recentMenu_->setToolTipsVisible(true);
    connect(recentMenu_, &QMenu::aboutToShow, this, &OrvaneApplication::refreshRecentMenu);
    // The menu is filled once here, and again every time it is about to show, so the list follows
    // files opened meanwhile.
    refreshRecentMenu();
    connect(file->addAction(QStringLiteral("&Close Opened Files")), &QAction::triggered, this, &OrvaneApplication::CloseOpenedFiles);
    file->addSeparator();
    QAction* quit = file->addAction(QStringLiteral("&Quit"));
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    connect(quit, &QAction::triggered, this, &QWidget::close);

    QMenu* metadata = menuBar()->addMenu(QStringLiteral("&Metadata"));
    QMenu* slotsMenu = metadata->addMenu(QStringLiteral("&Slots"));
    slotsMenu->setToolTipsVisible(true);
    MarkUnavailable(slotsMenu->addAction(QStringLiteral("&Open Slots File")),
                    QStringLiteral("Not available yet: the open backup's slots are in the Slots tab."));
    QMenu* blockstore = metadata->addMenu(QStringLiteral("&BlockStore"));
    connect(blockstore->addAction(QStringLiteral("Dump &Current Block")), &QAction::triggered, this, &OrvaneApplication::DumpCurrentBlock);
    connect(blockstore->addAction(QStringLiteral("Dump BlockStore &Default Sequence")), &QAction::triggered, this, &OrvaneApplication::DumpBlockStore);
    connect(blockstore->addAction(QStringLiteral("Dump BlockStore &Rebuilt")), &QAction::triggered, this, &OrvaneApplication::DumpBlockStoreFull);

    QMenu* view = menuBar()->addMenu(QStringLiteral("&View"));
    connect(view->addAction(QStringLiteral("Show &Summary")), &QAction::triggered, this, &OrvaneApplication::ShowSummary);
    connect(view->addAction(QStringLiteral("Show S&lots")), &QAction::triggered, this, &OrvaneApplication::ShowBankStore);
    connect(view->addAction(QStringLiteral("Show &BlockStore")), &QAction::triggered, this, &OrvaneApplication::ShowBlockStore);

    QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
    help->setToolTipsVisible(true);
    QAction* onlineHelp = help->addAction(QStringLiteral("On Line &Help"));
    connect(onlineHelp, &QAction::triggered, this, &OrvaneApplication::OnLineHelp);
    QAction* assistance = help->addAction(QStringLiteral("&Remote Assistance"));
    connect(assistance, &QAction::triggered, this, &OrvaneApplication::OnLineAssistance);
    // There is no page to open until an address is set.
    const WindowSettings settings;
    // The action stays connected even when unavailable; `openUrlSetting` also ignores an empty
    // address, so triggering it opens nothing.
    if (settings.address(WindowSettings::kHelpUrl).isEmpty())
        MarkUnavailable(onlineHelp, QStringLiteral("Not available yet: no help page is set up (setting help/url)."));
    if (settings.address(WindowSettings::kContactUrl).isEmpty())
        MarkUnavailable(assistance, QStringLiteral("Not available yet: no contact page is set up (setting help/contactUrl)."));

    QMenu* about = menuBar()->addMenu(QStringLiteral("&About"));
    connect(about->addAction(QStringLiteral("About &Orvane")), &QAction::triggered, this, &OrvaneApplication::About);
}

// Each button is wired to one slot of this window through the member pointer it is given.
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
    QToolButton* options = makeToolButton(QStringLiteral(":icons/tools.png"), QStringLiteral("Options"), &OrvaneApplication::OpenVirtualDiskFile);
    MarkUnavailable(options, QStringLiteral("Options: not available yet; settings are kept in ~/.config/orvane/orvane.conf."));
    toolbar->addWidget(options);
    stopButton_ = makeToolButton(QStringLiteral(":icons/stop.png"), QStringLiteral("Stop Current Process"), &OrvaneApplication::StopProcess);
    // `UpdateInterface` enables Stop only while a stoppable task holds a state.
    stopButton_->setEnabled(false);
    toolbar->addWidget(stopButton_);
    toolbar->addSeparator();
    dumpButton_ = makeToolButton(QStringLiteral(":icons/dumpblockstore.png"), QStringLiteral("Dump BlockStore"), &OrvaneApplication::DumpBlockStore);
    toolbar->addWidget(dumpButton_);
    scanButton_ = makeToolButton(QStringLiteral(":icons/first_aid.png"), QStringLiteral("Scan Veeam File"), &OrvaneApplication::ScanVeeamFile);
    // Scan is enabled again by the slots table loading, a volume error or a finished scan.
    scanButton_->setEnabled(false);
    toolbar->addWidget(scanButton_);

    // The expanding spacer pushes the cloud button to the far end of the toolbar.
    auto* spacer = new QWidget(this);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    toolbar->addWidget(spacer);
    toolbar->addWidget(makeToolButton(QStringLiteral(":icons/cloud.png"), QStringLiteral("Cloud Evaluation"), &OrvaneApplication::CloudUpload));
}

// The widgets the controllers drive and the window lays out.
void OrvaneApplication::buildSharedWidgets()
{
    // These widgets are created without a parent and get one when `buildPanes` adds them to tabs
    // and layouts.
    log_ = new QTextEdit();
    log_->setReadOnly(true);
    progressBar_ = new QProgressBar();
    preview_ = new BufferDisplayWidget();
    dataMap_ = new mapdisplay();
}

// Called from the constructor's initialiser list: the functions only keep
// `this` for later calls.
WindowContext OrvaneApplication::makeContext()
{
    // The six empty function slots are filled below, before the context is copied into any
    // controller.
    WindowContext context{storage_, this, {}, {}, {}, {}, {}, {}};
    context.dialogs = [this]() -> WindowDialogs& { return *dialogs_; };
    context.log = [this](const QString& line) { UpdateLog(line); };
    context.track = [this](QThread* worker) { track(worker); };
    context.hasRunningWorker = [this] { return hasRunningWorker(); };
    // The lambda returns `backupPath_` as it is at call time, so controllers see the path of the
    // current opening.
    context.backupPath = [this] { return backupPath_; };
    context.fitColumns = [this](QTableView* table) { fitColumns(table); };
    return context;
}

void OrvaneApplication::buildControllers()
{
    summary_ = new SummaryController(context_, this);
    folders_ = new FolderTreeController(context_, this);
    // A stored disk chosen in the folder tree opens an explorer tab; the returned pointer is not
    // used here.
    connect(folders_, &FolderTreeController::OpenStoredDisk, this,
            [this](const orvane::veeam_dir_item_record& record) { openStoredDisk(record); });
    // Handing `preview_` to the store tables lets block decompression show in the Data Preview
    // tab.
    storeTables_ = new StoreTablesController(context_, preview_, this);
    cloudUpload_ = new CloudUploadController(context_, this);
}

void OrvaneApplication::buildPanes()
{
    topPane_ = new QWidget(this);
    bottomPane_ = new QWidget(this);
    rightTabs_ = new QTabWidget();
    // Only explorer tabs get close buttons: they are removed as they are added.
    rightTabs_->setTabsClosable(true);
    // `closeExplorerWindow` ignores the indexes of the fixed tabs, so their close request does
    // nothing even before their buttons are removed.
    connect(rightTabs_, &QTabWidget::tabCloseRequested, this, &OrvaneApplication::closeExplorerWindow);
    leftTabs_ = new QTabWidget();
    bottomTabs_ = new QTabWidget();
    bottomTabs_->setTabPosition(QTabWidget::South);
    bottomTabs_->setFocusPolicy(Qt::NoFocus);
    explorerCount_ = 0;

    auto* horizontal = new QSplitter(Qt::Horizontal);
    horizontal->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    horizontal->addWidget(leftTabs_);
    horizontal->addWidget(rightTabs_);
    // The folder tree starts narrower than the right pane: 340 against 860.
    horizontal->setSizes({340, 860});
    horizontal->setObjectName(QStringLiteral("PanesSplitter"));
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
    vertical->setObjectName(QStringLiteral("LogSplitter"));
    setCentralWidget(vertical);

    // The summary scrolls rather than holding the panes apart on small screens.
    auto* summaryScroll = new QScrollArea();
    summaryScroll->setWidget(summary_->panel());
    summaryScroll->setWidgetResizable(true);
    summaryScroll->setFrameShape(QFrame::NoFrame);
    rightTabs_->addTab(summaryScroll, QStringLiteral("Storage Summary"));
    rightTabs_->addTab(storeTables_->slotsPage(), QStringLiteral("Slots"));
    rightTabs_->addTab(storeTables_->blockstorePage(), QStringLiteral("Blockstore Table"));
    // The loop assumes the fixed tabs occupy the contiguous indexes from `SummaryTab` to
    // `BlockstoreTab`, matching the order they were added above.
    for (int i = SummaryTab; i <= BlockstoreTab; ++i)
        rightTabs_->tabBar()->setTabButton(i, QTabBar::RightSide, nullptr);

    bottomTabs_->addTab(log_, QStringLiteral("Current Log"));
    bottomTabs_->addTab(preview_, QStringLiteral("Data Preview"));
    bottomTabs_->addTab(dataMap_, QStringLiteral("Data Map"));
    leftTabs_->addTab(folders_->view(), QStringLiteral("Storage Files"));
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
    // Null pointers, left by workers that deleted themselves, are dropped first so the list does
    // not grow with each task.
    workers_.removeAll(QPointer<QThread>());
    workers_.append(QPointer<QThread>(worker));
    // A worker deletes itself once finished, and its `QPointer` in `workers_` then turns null.
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    // The hook, when set, sees every worker as soon as it is tracked and before it starts.
    if (workerStartHook_)
        workerStartHook_(worker);
}

bool OrvaneApplication::hasRunningWorker() const
{
    // A finished worker not yet deleted does not count as running.
    for (const QPointer<QThread>& worker : workers_)
        if (worker && !worker->isFinished())
            return true;
    return false;
}

void OrvaneApplication::stopWorkers()
{
    // The stop state and the upload abort are set before waiting, so workers that watch them can
    // end. Each wait then blocks the window's thread until that worker ends.
    storage_.SetTaskState(orvane::TASK_STOP_REQUESTED);
    storage_.AbortUpload();
    for (const QPointer<QThread>& worker : workers_)
        if (worker)
            worker->wait();
}

// ---------------------------------------------------------------- opening a backup

void OrvaneApplication::OpenBackupFile()
{
    const QString path = dialogs_->openFileRemembered(this, QStringLiteral("Select Backup file"));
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
    // A path of 300 bytes in the local encoding is refused here, before anything of the current
    // backup is closed.
    if (localPath.size() > kMaxBackupPath) {
        dialogs_->inform(this, QMessageBox::Warning, QStringLiteral("Select Backup file"),
                         QStringLiteral("The path is longer than %1 bytes; move or rename the backup file.").arg(kMaxBackupPath));
        return;
    }
    // Every opening starts from a cleared window: nothing of the last backup
    // may stand beside a file that turns out to be no backup at all.
    closeBackup();
    // `closeBackup` has just cleared `backupPath_`, so the new path must be set after it.
    backupPath_ = localPath;
    // The failure is reset so that this opening's `UpdateVolumeError` is not judged by the last
    // file's failure.
    openingFailure_ = int(orvane::OpeningFailure::None);
    showOpenFileInTitle();
    // Only paths naming an existing regular file go into the recent list.
    if (QFileInfo(path).isFile()) {
        RecentFiles::Add(path);
        refreshRecentMenu();
    }

    auto* worker = new OpenStorageThread(&storage_, backupPath_);
    summary_->showCurrentFile(QString::fromLocal8Bit(backupPath_));
    connect(worker, &OpenStorageThread::OpeningFailed, this, &OrvaneApplication::ShowOpeningFailure);
    connect(worker, &OpenStorageThread::OpeningWarning, summary_, &SummaryController::addWarning);
    connect(worker, &OpenStorageThread::UpdateData, this, &OrvaneApplication::UpdateLog);
    connect(worker, &OpenStorageThread::UpdateTreeModel, folders_, &FolderTreeController::UpdateFileSystemObjects);
    connect(worker, &OpenStorageThread::UpdateStorageTable, this, &OrvaneApplication::UpdateStorageTableData);
    connect(worker, &OpenStorageThread::UpdateSlotsTableData, this, &OrvaneApplication::UpdateSlotsTableData);
    connect(worker, &OpenStorageThread::VolumeErrorDetected, this, &OrvaneApplication::UpdateVolumeError);
    // The worker is tracked before it starts, so `hasRunningWorker` sees it at once and its
    // self-deletion is connected before it can finish.
    track(worker);
    worker->start(QThread::InheritPriority);
}

void OrvaneApplication::closeBackup()
{
    // Stored-disk tabs go before the facade closes, because they read through it.
    closeBackupExplorerTabs();
    storeTables_->clear();
    if (storage_.IsOpen())
        storage_.Close();
    folders_->clear();
    clearWindow();
}

// The summary, the preview, the data map and the status line as before the first opening.
void OrvaneApplication::clearWindow()
{
    summary_->clear();
    // Null data with length 0 empties the preview, and the base offset returns to 0.
    preview_->setData(nullptr, 0);
    preview_->setBaseOffset(0);
    dataMap_->setMapBytes(nullptr);
    dataMap_->setMapLength(0);
    dataMap_->setCurrent(0);
    dataMap_->update();
    statusText_->clear();
    offsetValue_->clear();
    progressBar_->setValue(0);
    // With the path cleared, `showOpenFileInTitle` shows the title with no file.
    backupPath_.clear();
    showOpenFileInTitle();
}

void OrvaneApplication::ShowOpeningFailure(int failure, QString why, QString next)
{
    // Kept so that `UpdateVolumeError`, which follows `OpeningFailed`, can tell whether a scan is
    // worth offering.
    openingFailure_ = failure;
    summary_->showOpeningFailure(failure, why, next);
    // The log gets the reason and the advice as one line separated by a space.
    UpdateLog(why + QLatin1Char(' ') + next);
}

// ---------------------------------------------------------------- folder tree

void OrvaneApplication::OpenFolder(QModelIndex index)
{
    folders_->OpenFolder(index);
}

QMenu* OrvaneApplication::makeTreeContextMenu(const QModelIndex& index)
{
    return folders_->makeContextMenu(index);
}

void OrvaneApplication::SaveStoredFile(const QModelIndex& index)
{
    folders_->SaveStoredFile(index);
}

bool OrvaneApplication::isSavingStoredFile() const
{
    return folders_->isSavingStoredFile();
}

// ---------------------------------------------------------------- explorer tabs

void OrvaneApplication::OpenVirtualDiskFile()
{
    const QString path = dialogs_->openFileRemembered(this, QStringLiteral("Select Virtual Disk file"));
    if (path.isEmpty())
        return;
    openVirtualDiskPath(path);
}

vmexplorer* OrvaneApplication::openVirtualDiskPath(const QString& path)
{
    // A local image's explorer gets no "explorer" object name, so `closeBackupExplorerTabs` leaves
    // its tab open.
    auto* explorer = new vmexplorer(context_, this);
    explorer->openImage(path);
    addExplorerTab(explorer, path);
    return explorer;
}

vmexplorer* OrvaneApplication::openStoredDisk(const orvane::veeam_dir_item_record& record)
{
    // For an encrypted backup no tab is made and the caller gets null.
    if (context_.refuseEncrypted())
        return nullptr;
    auto* explorer = new vmexplorer(context_, this);
    // The "explorer" prefix marks the tab as one reading the backup. The counter keeps names such
    // as "explorer0" and "explorer1" distinct until `closeBackupExplorerTabs` resets it.
    explorer->setObjectName(QStringLiteral("explorer") + QString::number(explorerCount_));
    // Allocation failures from this explorer reach `ShowFileAllocationError`, which shows the box
    // in the window's thread.
    connect(explorer, &vmexplorer::FileAllocationError, this, &OrvaneApplication::ShowFileAllocationError);
    explorer->setBackupPath(backupPath_);
    explorer->setStorage(&storage_);
    const std::string name = record.name();
    // The tab is in place before `openStoredFile` starts reading, so the explorer is already shown
    // while its read runs.
    addExplorerTab(explorer, QString::fromUtf8(name.data(), int(name.size())));
    ++explorerCount_;
    explorer->openStoredFile(record);
    return explorer;
}

void OrvaneApplication::addExplorerTab(vmexplorer* explorer, const QString& label)
{
    rightTabs_->addTab(explorer, label);
    rightTabs_->setCurrentWidget(explorer);
}

// Every explorer tab, those of local images too: for the window's end.
void OrvaneApplication::closeAllExplorerTabs()
{
    // The loop walks from the last tab down so that removing a tab never shifts an index still to
    // be visited.
    for (int i = rightTabs_->count() - 1; i >= FirstExplorerTab; --i) {
        QWidget* page = rightTabs_->widget(i);
        rightTabs_->removeTab(i);
        // `removeTab` leaves the page alive; it is deleted here explicitly.
        delete page;
    }
}

void OrvaneApplication::CloseOpenedFiles()
{
    // Only tracked workers block closing here.
    if (hasRunningWorker()) {
        dialogs_->inform(nullptr, QMessageBox::Information, QStringLiteral("System Status"), QStringLiteral("Another Task is Running."));
        return;
    }
    closeBackup();
}

// The tabs of stored disks read through the open backup; those of local images stay.
void OrvaneApplication::closeBackupExplorerTabs()
{
    for (int i = rightTabs_->count() - 1; i >= FirstExplorerTab; --i) {
        QWidget* page = rightTabs_->widget(i);
        // A tab counts as the backup's when its object name contains "explorer", as
        // `openStoredDisk` names them.
        if (page && page->objectName().contains(QLatin1String("explorer"))) {
            rightTabs_->removeTab(i);
            delete page;
        }
    }
    // Names start again from "explorer0" for the next backup.
    explorerCount_ = 0;
}

void OrvaneApplication::closeExplorerWindow(int index)
{
    // Fixed tabs and out-of-range indexes are left alone.
    if (index < FirstExplorerTab || index >= rightTabs_->count())
        return;
    QWidget* page = rightTabs_->widget(index);
    rightTabs_->removeTab(index);
    delete page;
}

// ---------------------------------------------------------------- scan and errors

void OrvaneApplication::ScanVeeamFile()
{
    // Only a task in the running state blocks a scan here.
    if (storage_.GetTaskState() == orvane::TASK_RUNNING) {
        dialogs_->inform(nullptr, QMessageBox::Information, QStringLiteral("System Status"), QStringLiteral("Another Task is Running."));
        return;
    }
    if (!storage_.IsOpen()) {
        UpdateLog(QStringLiteral("Open a backup file before scanning it."));
        return;
    }
    auto* worker = new ScanFileThread(&storage_);
    connect(worker, &ScanFileThread::UpdateData, this, &OrvaneApplication::UpdateLog);
    connect(worker, &ScanFileThread::UpdateTreeModel, folders_, &FolderTreeController::UpdateFileSystemObjects);
    connect(worker, &ScanFileThread::UpdateStorageTable, this, &OrvaneApplication::UpdateStorageTableData);
    connect(worker, &ScanFileThread::ScanCompleted, this, &OrvaneApplication::ScanCompleted);
    connect(worker, &ScanFileThread::UpdateSlotsTableData, this, &OrvaneApplication::UpdateSlotsTableData);
    track(worker);
    worker->start(QThread::InheritPriority);
    // The button stays disabled until `ScanCompleted` enables it again.
    scanButton_->setEnabled(false);
}

void OrvaneApplication::ScanCompleted(int result)
{
    scanButton_->setEnabled(true);
    // A result of -12 gets the inconsistent-file box. Any other non-zero result shows nothing, and
    // only 0 reports success and marks the summary as rebuilt.
    if (result == -12) {
        dialogs_->inform(this, QMessageBox::Information, QStringLiteral("Scan Process"),
                         QStringLiteral("File is inconsistent or is not a Veeam Backup File."));
        return;
    }
    if (result != 0)
        return;
    dialogs_->inform(this, QMessageBox::Information, QStringLiteral("Scan Process"),
                     QStringLiteral("File Scan Completed. Check For Available Object on Volume Tree."));
    summary_->showRebuilt();
}

bool OrvaneApplication::askProceedToAnalysis()
{
    return dialogs_->ask(this, QMessageBox::Critical, QStringLiteral("Critical Metadata Error"),
                         QStringLiteral("Slots Record Corruption. Proceed to File Analysis ?"))
        == QMessageBox::Yes;
}

void OrvaneApplication::UpdateVolumeError()
{
    // An empty file or one that cannot be opened holds nothing a scan could find.
    const auto failure = orvane::OpeningFailure(openingFailure_);
    // For these two failures the scan button stays disabled and no analysis is offered.
    if (failure == orvane::OpeningFailure::Empty || failure == orvane::OpeningFailure::CannotOpen)
        return;
    scanButton_->setEnabled(true);
    if (askProceedToAnalysis())
        ScanVeeamFile();
}

// ---------------------------------------------------------------- summary and tables

void OrvaneApplication::UpdateSlotsTableData()
{
    const uint32_t count = storage_.GetBankCount();
    summary_->showContainerHeader();
    // With no slot records, the summary notes it and a scan is offered at once.
    if (count == 0) {
        summary_->showNoMetadataSlots();
        if (askProceedToAnalysis())
            ScanVeeamFile();
        return;
    }
    // The verdict on the loaded slot records is shown together with the bank count.
    summary_->showVerdict(storeTables_->loadSlotRecords(count), count);
    if (storage_.Encrypted())
        summary_->showEncrypted(storage_.MetadataEncrypted());
    scanButton_->setEnabled(true);
    // An unwritable work folder goes both to the summary warnings and to the log.
    if (!storage_.WorkFolderUsable()) {
        const QString text = QStringLiteral("The work folder %1 cannot be written: caches are off, records are read "
                                            "from the container.")
                                 .arg(QString::fromLocal8Bit(storage_.GetWorkFolderPath().c_str()));
        summary_->addWarning(text);
        UpdateLog(QStringLiteral("Warning: ") + text);
    }
}

void OrvaneApplication::UpdateStorageTableData()
{
    // The fixed tabs are enabled once the storage table is ready.
    for (int i = SummaryTab; i <= BlockstoreTab; ++i)
        rightTabs_->setTabEnabled(i, true);
    summary_->showBlockstoreCount();
    storeTables_->loadBlockstore();
}

void OrvaneApplication::DecompressCurrentBlock(QModelIndex index)
{
    storeTables_->DecompressCurrentBlock(index);
}

void OrvaneApplication::DumpCurrentBlock()
{
    storeTables_->DumpCurrentBlock();
}

// ---------------------------------------------------------------- dumps

void OrvaneApplication::DumpBlockStore()
{
    const QString question = QStringLiteral("BlockStore Sparse Dump will generate a raw unordered binary file."
                                            "This Feature assumes result should be post processed by forensic tools. Continue ?");
    // Only a No answer cancels; any other answer goes on to the dump.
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
    // Both a stoppable task state and any tracked worker refuse a new dump.
    if (taskRuns() || hasRunningWorker()) {
        dialogs_->inform(nullptr, QMessageBox::Information, QStringLiteral("System Status"), QStringLiteral("Another Task is Running."));
        return;
    }
    if (context_.refuseEncrypted())
        return;
    const QString backup = QFileInfo(QString::fromLocal8Bit(backupPath_)).completeBaseName();
    // For a backup at /x/job.vbk, this suggests "job-blockstore.raw", or
    // "job-blockstore-rebuilt.raw" for the rebuilt sequence; with no path it suggests
    // "blockstore.raw".
    const QString suggested = (backup.isEmpty() ? QStringLiteral("blockstore") : backup + QStringLiteral("-blockstore"))
        + (mode == orvane::BlockstoreDump::RebuiltSequence ? QStringLiteral("-rebuilt.raw") : QStringLiteral(".raw"));
    const QString name = dialogs_->saveFileAs(this, QStringLiteral("Select Output File"), suggested);
    if (name.isEmpty())
        return;
    const QByteArray path = name.toLocal8Bit();
    // The dump is refused when the chosen output is the open backup itself.
    if (context_.refuseBackupAsOutput(name, path))
        return;
    auto* worker = new DumpBlockStoreThread(&storage_, path, mode);
    connect(worker, &DumpBlockStoreThread::UpdateData, this, &OrvaneApplication::UpdateLog);
    track(worker);
    worker->start(QThread::InheritPriority);
}

void OrvaneApplication::ShowFileAllocationError(int result)
{
    // An empty text, as for records available, shows no box.
    const QString text = OpenFileAllocationThread::ErrorText(result);
    if (!text.isEmpty())
        dialogs_->inform(this, QMessageBox::Warning, OpenFileAllocationThread::ErrorTitle(), text);
}

// ---------------------------------------------------------------- task control and refresh

// A task that can be stopped holds a task state; the opening and folder reads hold none.
bool OrvaneApplication::taskRuns() const
{
    const int state = storage_.GetTaskState();
    // Idle and stop-requested both count as not running, so a stop already asked for does not keep
    // the Stop button lit.
    return state != orvane::TASK_IDLE && state != orvane::TASK_STOP_REQUESTED;
}

void OrvaneApplication::StopProcess()
{
    // A stop asked for while nothing runs would stay in the state and refuse the next task.
    if (!taskRuns())
        return;
    const int state = storage_.GetTaskState();
    const QString question = QStringLiteral("Stopping a compiling task could lead to incomplete/corrupted results. Stop process ?");
    // Compiling and running tasks ask before stopping; an upload is aborted without asking; any
    // other state simply gets the stop request.
    if (state == orvane::TASK_COMPILING || state == orvane::TASK_RUNNING) {
        const QString title = state == orvane::TASK_COMPILING ? QStringLiteral("Compiling Process") : QStringLiteral("Running Process");
        if (dialogs_->ask(nullptr, QMessageBox::Warning, title, question) == QMessageBox::No)
            return;
    } else if (state == orvane::TASK_UPLOADING) {
        UpdateLog(QStringLiteral("Upload Interrupted."));
        storage_.AbortUpload();
    }
    // The worker watching the state ends on its own; this only records the request.
    storage_.SetTaskState(orvane::TASK_STOP_REQUESTED);
}

void OrvaneApplication::UpdateLog(QString text)
{
    QScrollBar* bar = log_->verticalScrollBar();
    // The log follows new lines only if it was already scrolled to the end, so a reader scrolled
    // up keeps their place.
    const bool atEnd = bar->value() == bar->maximum();
    log_->append(text);
    if (atEnd)
        bar->setValue(bar->maximum());
}

void OrvaneApplication::UpdateInterface()
{
    stopButton_->setEnabled(taskRuns());
    // While a stored file is being saved, status and progress come from the facade's own task
    // rather than from the engine.
    const bool savingBlocks = folders_->isSavingStoredFile() && storage_.GetTaskState() == orvane::TASK_RUNNING;
    if (storage_.IsOpen()) {
        summary_->showScanCounters();
        // The map position is multiplied by 1048576, so position 3 shows as offset 3145728.
        offsetValue_->setText(QString::number(storage_.GetLastMapPosition() * 1048576ull));
        // A stored file's dump reports through the facade's own status and progress.
        const std::string status = savingBlocks ? storage_.GetStatus() : storage_.GetEngineStatus();
        statusText_->setText(QString::fromLocal8Bit(status.c_str()));
    }
    // The bar is updated even with no backup open, when it shows whatever the facade reports.
    progressBar_->setValue(savingBlocks ? storage_.GetTaskProgress() : storage_.GetProgress());
}

void OrvaneApplication::UpdateMap()
{
    const quint64 length = storage_.GetDataMapSize();
    // With no map yet, the widget keeps what it last showed.
    if (length == 0)
        return;
    dataMap_->setMapLength(length);
    // The widget is given a pointer to the facade's own map and reads it when it paints.
    dataMap_->setMapBytes(&storage_.GetDataMap());
    dataMap_->setCurrent(storage_.GetLastMapPosition());
    dataMap_->update();
}

// ---------------------------------------------------------------- commands of later versions and help

void OrvaneApplication::CloudUpload()
{
    cloudUpload_->CloudUpload();
}

void OrvaneApplication::ShowSummary()
{
    // The fixed tab indexes match the order `buildPanes` added the tabs.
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
    // `ORVANE_VERSION` is a string literal joined to the text at compile time.
    QMessageBox::about(this, QStringLiteral("About Orvane"),
                       QStringLiteral("Orvane " ORVANE_VERSION "\nOpens Veeam backup containers read-only, lays their structure open "
                                      "and salvages the contents of damaged ones."));
}

void OrvaneApplication::openUrlSetting(const char* key)
{
    const QString address = WindowSettings().address(key);
    // `fromUserInput` also accepts an address written without a scheme.
    if (!address.isEmpty())
        QDesktopServices::openUrl(QUrl::fromUserInput(address));
}

void OrvaneApplication::OnLineHelp()
{
    openUrlSetting(WindowSettings::kHelpUrl);
}

void OrvaneApplication::OnLineAssistance()
{
    openUrlSetting(WindowSettings::kContactUrl);
}

// These slots are empty; connecting to them has no effect.
void OrvaneApplication::SelectedSlotRow(QModelIndex) {}
void OrvaneApplication::SelectedFileTableItem(QModelIndex) {}
void OrvaneApplication::ChangedFileRecord(QModelIndex, QModelIndex) {}
void OrvaneApplication::UpdateFileTableData() {}
