/*
 * Builds and runs the application's main window: the constructor makes the shared widgets, then
 * the controllers, then the menus, toolbar, panes and status bar, and each step uses objects that
 * earlier steps made. Controllers reach the window only through a WindowContext of callbacks, so
 * logging, dialogs, worker tracking and the current path all pass through the task pane and the
 * replaceable dialogs. Opening a file clears the window, stores the path and starts an
 * OpenStorageThread whose signals fill the summary, folder tree and tables; opening a folder hands
 * it to the restore point tree instead. A one-second timer and the task pane's refresh signal keep
 * the data map, stop button, counters and offset current.
 */
#include "MainWindow.h"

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
#include <algorithm>

#include "BackupSet.h"
#include "BackupSetTreeController.h"
#include "BlockstoreDumpController.h"
#include "BufferDisplayWidget.h"
#include "CloudUploadController.h"
#include "DirItemMetaType.h"
#include "ExplorerRoom.h"
#include "ExplorerTabsController.h"
#include "FolderTreeController.h"
#include "MountController.h"
#include "MountMenuController.h"
#include "OpenStorageThread.h"
#include "OpeningSequence.h"
#include "RecentFiles.h"
#include "ScanController.h"
#include "StoreTablesController.h"
#include "SummaryController.h"
#include "SummaryPanel.h"
#include "UnavailableCommand.h"
#include "TaskPane.h"
#include "TaskThread.h"
#include "WindowDialogs.h"
#include "WindowSettings.h"
#include "DataMapView.h"

namespace {

// Limit on the path's length in local 8-bit bytes, not characters: a 255-byte path opens, a
// 256-byte one is refused with a warning.
constexpr int kMaxBackupPath = 255;

} // namespace

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent, Qt::WindowFlags()), dialogs_(std::make_unique<WindowDialogs>()), context_(makeContext())
{
    // Registered before any controller is built, so signals carrying directory records can be
    // queued across threads once workers start.
    orvane::app::RegisterDirItemMetaType();
    setObjectName(QStringLiteral("orvane"));
    showOpenFileInTitle();
    setAcceptDrops(true);
    // Order matters: controllers take preview_ and rightTabs_, menus and the toolbar connect to
    // controllers, panes lay out the controllers' views, and the status bar attaches mountMenu_ to
    // the unmount menu that buildMenus made.
    buildSharedWidgets();
    buildControllers();
    buildMenus();
    buildToolbar();
    buildPanes();
    buildStatusBar();
    connect(tasks_, &TaskPane::refreshed, this, &MainWindow::showActivity);
    // Every 1000 ms the data map is redrawn from the storage; UpdateMap returns early while the
    // storage has no map cells.
    connect(&mapRefresh_, &QTimer::timeout, this, &MainWindow::UpdateMap);
    mapRefresh_.start(1000);
    setMinimumSize(640, 480);
    rememberLayout();
    const WindowSettings settings;
    // The work root and trace choice are applied last, from the stored settings, after every
    // widget and controller exists.
    setWorkRoot(settings.workRoot());
    setTrace(settings.traceAsked());
}

MainWindow::~MainWindow()
{
    // Workers read through the facade this window owns: they end before it does.
    tasks_->stopAndWait();
    // Explorer tabs read through the facade and the engine: they go first.
    explorers_->closeAll();
}

void MainWindow::setDialogs(std::unique_ptr<WindowDialogs> dialogs)
{
    // The previous dialogs object is destroyed here; the context's dialogs callback dereferences
    // dialogs_ on each call, so controllers built earlier also use the replacement.
    dialogs_ = std::move(dialogs);
}





SummaryPanel* MainWindow::summary() const
{
    // The panel belongs to the summary controller; buildPanes places it inside a scroll area on
    // the first right tab.
    return summary_->panel();
}




// ---------------------------------------------------------------- construction

void MainWindow::buildMenus()
{
    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    QAction* open = file->addAction(QStringLiteral("&Open Veeam Backup File"));
    open->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    connect(open, &QAction::triggered, this, &MainWindow::OpenBackupFile);
    connect(file->addAction(QStringLiteral("Open Backup &Folder\u2026")), &QAction::triggered, this,
            &MainWindow::OpenBackupFolder);
    recentMenu_ = file->addMenu(QStringLiteral("Open &Recent"));
    recentMenu_->setToolTipsVisible(true);
    // The recent list is rebuilt each time the menu is about to open, and once here so it is
    // filled before the first opening.
    connect(recentMenu_, &QMenu::aboutToShow, this, &MainWindow::refreshRecentMenu);
    refreshRecentMenu();
    connect(file->addAction(QStringLiteral("&Close Opened Files")), &QAction::triggered, this, &MainWindow::CloseOpenedFiles);
    file->addSeparator();
    connect(file->addAction(QStringLiteral("&Mount\u2026")), &QAction::triggered, mountMenu_, &MountMenuController::mountChosen);
    unmountMenu_ = file->addMenu(QStringLiteral("&Unmount"));
    file->addSeparator();
    QAction* quit = file->addAction(QStringLiteral("&Quit"));
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    connect(quit, &QAction::triggered, this, &QWidget::close);

    QMenu* metadata = menuBar()->addMenu(QStringLiteral("&Metadata"));
    QMenu* slotsMenu = metadata->addMenu(QStringLiteral("&Slots"));
    slotsMenu->setToolTipsVisible(true);
    // The action stays in the menu but is marked unavailable, with the tooltip explaining where
    // the slots are shown instead.
    MarkUnavailable(slotsMenu->addAction(QStringLiteral("&Open Slots File")),
                    QStringLiteral("Not available yet: the open backup's slots are in the Slots tab."));
    QMenu* blockstore = metadata->addMenu(QStringLiteral("&BlockStore"));
    connect(blockstore->addAction(QStringLiteral("Dump &Current Block")), &QAction::triggered, storeTables_, &StoreTablesController::DumpCurrentBlock);
    connect(blockstore->addAction(QStringLiteral("Dump BlockStore &Default Sequence")), &QAction::triggered, dumps_, &BlockstoreDumpController::DumpBlockStore);
    connect(blockstore->addAction(QStringLiteral("Dump BlockStore &Rebuilt")), &QAction::triggered, dumps_, &BlockstoreDumpController::DumpBlockStoreFull);

    QMenu* view = menuBar()->addMenu(QStringLiteral("&View"));
    // Each lambda selects a fixed tab by its RightTab index, which buildPanes keeps equal to the
    // tab's position.
    connect(view->addAction(QStringLiteral("Show &Summary")), &QAction::triggered, this, [this] { showTab(SummaryTab); });
    connect(view->addAction(QStringLiteral("Show S&lots")), &QAction::triggered, this, [this] { showTab(SlotsTab); });
    connect(view->addAction(QStringLiteral("Show &BlockStore")), &QAction::triggered, this, [this] { showTab(BlockstoreTab); });
    buildHelpMenu();
}

void MainWindow::buildHelpMenu()
{
    QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
    help->setToolTipsVisible(true);
    QAction* onlineHelp = help->addAction(QStringLiteral("On Line &Help"));
    connect(onlineHelp, &QAction::triggered, this, [this] { openUrlSetting(WindowSettings::kHelpUrl); });
    QAction* assistance = help->addAction(QStringLiteral("&Remote Assistance"));
    connect(assistance, &QAction::triggered, this, [this] { openUrlSetting(WindowSettings::kContactUrl); });
    // There is no page to open until an address is set.
    const WindowSettings settings;
    if (settings.address(WindowSettings::kHelpUrl).isEmpty())
        MarkUnavailable(onlineHelp, QStringLiteral("Not available yet: no help page is set up (setting help/url)."));
    if (settings.address(WindowSettings::kContactUrl).isEmpty())
        MarkUnavailable(assistance, QStringLiteral("Not available yet: no contact page is set up (setting help/contactUrl)."));

    QMenu* about = menuBar()->addMenu(QStringLiteral("&About"));
    connect(about->addAction(QStringLiteral("About &Orvane")), &QAction::triggered, this, &MainWindow::showAbout);
}

template <typename Receiver, typename Slot>
QToolButton* MainWindow::makeToolButton(const QString& icon, const QString& tip, Receiver* receiver, Slot slot)
{
    // Parented to the window, so the window owns each button even before the toolbar takes it.
    auto* button = new QToolButton(this);
    button->setIcon(QIcon(icon));
    button->setToolTip(tip);
    button->setIconSize(QSize(32, 32));
    // The returned button is already connected; callers only add it to a toolbar or keep it to
    // change its enabled state.
    connect(button, &QToolButton::clicked, receiver, slot);
    return button;
}

void MainWindow::buildToolbar()
{
    auto* toolbar = new QToolBar(QStringLiteral("Orvane Toolbar"), this);
    toolbar->setObjectName(QStringLiteral("OrvaneToolbar"));
    toolbar->setIconSize(QSize(32, 32));
    toolbar->setMovable(false);
    addToolBar(Qt::TopToolBarArea, toolbar);

    toolbar->addWidget(makeToolButton(QStringLiteral(":icons/database.png"), QStringLiteral("Open Backup File"), this, &MainWindow::OpenBackupFile));
    toolbar->addWidget(makeToolButton(QStringLiteral(":icons/vm.png"), QStringLiteral("Open Virtual Machine"), explorers_, &ExplorerTabsController::openVirtualDiskFile));
    QToolButton* options = makeToolButton(QStringLiteral(":icons/tools.png"), QStringLiteral("Options"), explorers_, &ExplorerTabsController::openVirtualDiskFile);
    MarkUnavailable(options, QStringLiteral("Options: not available yet; settings are kept in ~/.config/orvane/orvane.conf."));
    toolbar->addWidget(options);
    // The stop button starts disabled; showActivity enables it whenever taskRuns() is true after a
    // task pane refresh.
    stopButton_ = makeToolButton(QStringLiteral(":icons/stop.png"), QStringLiteral("Stop Current Process"), this, &MainWindow::StopProcess);
    stopButton_->setEnabled(false);
    toolbar->addWidget(stopButton_);
    toolbar->addSeparator();
    toolbar->addWidget(makeToolButton(QStringLiteral(":icons/dumpblockstore.png"), QStringLiteral("Dump BlockStore"), dumps_, &BlockstoreDumpController::DumpBlockStore));
    scanButton_ = makeToolButton(QStringLiteral(":icons/first_aid.png"), QStringLiteral("Scan Veeam File"), scans_, &ScanController::ScanVeeamFile);
    scanButton_->setEnabled(false);
    // The scan controller keeps the button; UpdateSlotsTableData enables scanning once the bank
    // table has at least one slot.
    scans_->setButton(scanButton_);
    toolbar->addWidget(scanButton_);

    auto* spacer = new QWidget(this);
    // The expanding spacer pushes the cloud button to the toolbar's right end.
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    toolbar->addWidget(spacer);
    toolbar->addWidget(makeToolButton(QStringLiteral(":icons/cloud.png"), QStringLiteral("Cloud Evaluation"), cloudUpload_, &CloudUploadController::CloudUpload));
}

// The widgets the controllers drive and the window lays out.
void MainWindow::buildSharedWidgets()
{
    tasks_ = new TaskPane(500, this);
    // These three have no parent yet; adding them to tab widgets in buildPanes reparents them to
    // the window.
    preview_ = new BufferDisplayWidget();
    dataMap_ = new DataMapView();
    rightTabs_ = new QTabWidget();
    // Only explorer tabs get close buttons: they are removed as they are added.
    rightTabs_->setTabsClosable(true);
}

// Called from the constructor's initialiser list: the functions only keep
// `this` for later calls.
WindowContext MainWindow::makeContext()
{
    // storage_ is passed by reference; it is declared before context_, so it is already
    // constructed when this runs from the initialiser list.
    WindowContext context{storage_, this, {}, {}, {}, {}, {}, {}, {}, {}};
    context.dialogs = [this]() -> WindowDialogs& { return *dialogs_; };
    // tasks_ is still null when this lambda is made; it is only dereferenced when a controller
    // logs, which happens after buildSharedWidgets.
    context.log = [this](const QString& line) { tasks_->appendLog(line); };
    context.outcome = [this](const QString& text) { tasks_->showOutcome(text); };
    context.track = [this](TaskThread* worker) { track(worker); };
    context.hasRunningWorker = [this] { return hasRunningWorker(); };
    context.taskRuns = [this] { return taskRuns(); };
    // Returns the current path by value on each call, so controllers see the path of the latest
    // opening, or an empty one after closeBackup.
    context.backupPath = [this] { return backupPath_; };
    context.fitColumns = [this](QTableView* table) { fitColumns(table); };
    return context;
}

void MainWindow::buildControllers()
{
    summary_ = new SummaryController(context_, this);
    folders_ = new FolderTreeController(context_, this);
    storeTables_ = new StoreTablesController(context_, preview_, this);
    cloudUpload_ = new CloudUploadController(context_, this);
    backupSets_ = new BackupSetTreeController(context_, this);
    explorers_ = new ExplorerTabsController(context_, rightTabs_, FirstExplorerTab, this);
    // The scan controller needs the folder tree controller, and mountMenu_ below needs mounts_, so
    // these follow the controllers they use.
    scans_ = new ScanController(context_, folders_, this);
    dumps_ = new BlockstoreDumpController(context_, this);
    mounts_ = new MountController(context_, this);
    mountMenu_ = new MountMenuController(context_, mounts_, this);
    connect(scans_, &ScanController::SlotsRead, this, &MainWindow::showRebuiltSlots);
    // After a scan rebuilds the blockstore, the same refresh as an opening runs: the fixed tabs
    // are enabled and the table reloaded.
    connect(scans_, &ScanController::BlockstoreRead, this, &MainWindow::UpdateStorageTableData);
    connect(scans_, &ScanController::Rebuilt, summary_, &SummaryController::showRebuilt);
    connect(folders_, &FolderTreeController::OpenStoredDisk, explorers_,
            [this](const orvane::DirItemRecord& record, std::shared_ptr<orvane::LvmPeerDisks> peers) {
                explorers_->openStoredDisk(record, std::move(peers));
            });
    connect(folders_, &FolderTreeController::MountRequested, mountMenu_, &MountMenuController::mountStoredFile);
    connectRestorePoints();
}

void MainWindow::connectRestorePoints()
{
    using orvane::BackupSet;
    using orvane::PointChain;
    using orvane::RestorePoint;
    connect(backupSets_, &BackupSetTreeController::PointChosen, summary_, &SummaryController::showRestorePoint);
    connect(backupSets_, &BackupSetTreeController::NoPointChosen, summary_, &SummaryController::hideRestorePoint);
    connect(backupSets_, &BackupSetTreeController::OpenStoredDisk, explorers_,
            [this](std::shared_ptr<const BackupSet> set, const RestorePoint* point, const orvane::DirItemRecord& record) {
                // The backup set's folder is passed along so the explorer can find the point's
                // files beside the set.
                explorers_->openPointDisk(std::move(set), point, record, backupSets_->folder());
            });
    connect(backupSets_, &BackupSetTreeController::ColumnsFitted, this, &MainWindow::widenLeftPane);
    connect(backupSets_, &BackupSetTreeController::MountPointRequested, mountMenu_,
            [this](const BackupSet& set, const PointChain&, const RestorePoint& point) { mountMenu_->mountPoint(set, point); });
    // PointChosen reaches both the summary and the mount menu, so choosing a point shows it and
    // makes it the point "Mount…" acts on.
    connect(backupSets_, &BackupSetTreeController::PointChosen, mountMenu_,
            [this](const BackupSet& set, const PointChain&, const RestorePoint& point) { mountMenu_->choosePoint(set, point); });
    connect(backupSets_, &BackupSetTreeController::NoPointChosen, mountMenu_, &MountMenuController::forgetPoint);
}

void MainWindow::buildPanes()
{
    auto* topPane = new QWidget(this);
    auto* bottomPane = new QWidget(this);
    leftTabs_ = new QTabWidget();
    bottomTabs_ = new QTabWidget();
    bottomTabs_->setTabPosition(QTabWidget::South);
    bottomTabs_->setFocusPolicy(Qt::NoFocus);

    auto* horizontal = new QSplitter(Qt::Horizontal);
    panes_ = horizontal;
    horizontal->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    horizontal->addWidget(leftTabs_);
    horizontal->addWidget(rightTabs_);
    // Starting widths for the left tree and right tabs; widenLeftPane may later move the split
    // toward the left tree's needs.
    horizontal->setSizes({340, 860});
    horizontal->setObjectName(QStringLiteral("PanesSplitter"));
    auto* topLayout = new QVBoxLayout(topPane);
    topLayout->addWidget(horizontal);

    auto* bottomLayout = new QVBoxLayout(bottomPane);
    bottomLayout->addWidget(bottomTabs_);
    bottomLayout->addWidget(tasks_->progressBar());

    auto* vertical = new QSplitter(Qt::Vertical, this);
    vertical->addWidget(topPane);
    vertical->addWidget(bottomPane);
    // The preview needs a dozen rows to be useful: the bottom pane gets two fifths.
    vertical->setSizes({600, 400});
    vertical->setObjectName(QStringLiteral("LogSplitter"));
    setCentralWidget(vertical);
    // Parented to the window, which owns it; it is given the right tabs, the first explorer index
    // and the vertical splitter.
    new ExplorerRoom(rightTabs_, FirstExplorerTab, vertical, this);

    // The summary scrolls rather than holding the panes apart on small screens.
    auto* summaryScroll = new QScrollArea();
    summaryScroll->setWidget(summary_->panel());
    summaryScroll->setWidgetResizable(true);
    summaryScroll->setFrameShape(QFrame::NoFrame);
    rightTabs_->addTab(summaryScroll, QStringLiteral("Storage Summary"));
    rightTabs_->addTab(storeTables_->slotsPage(), QStringLiteral("Slots"));
    rightTabs_->addTab(storeTables_->blockstorePage(), QStringLiteral("Blockstore Table"));
    // Removes the close buttons that setTabsClosable added to the three fixed tabs, leaving them
    // only on explorer tabs opened later.
    for (int i = SummaryTab; i <= BlockstoreTab; ++i)
        rightTabs_->tabBar()->setTabButton(i, QTabBar::RightSide, nullptr);

    bottomTabs_->addTab(tasks_->log(), QStringLiteral("Current Log"));
    bottomTabs_->addTab(preview_, QStringLiteral("Data Preview"));
    bottomTabs_->addTab(dataMap_, QStringLiteral("Data Map"));
    leftTabs_->addTab(folders_->view(), QStringLiteral("Storage Files"));
    leftTabs_->addTab(backupSets_->view(), QStringLiteral("Restore Points"));
}

void MainWindow::buildStatusBar()
{
    QLabel* statusText = tasks_->statusLabel();
    statusText->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    auto* offsetCaption = new QLabel(QStringLiteral("Current Offset:"), this);
    offsetValue_ = new QLabel(this);
    offsetValue_->setFixedWidth(200);
    // Stretch factor 1 lets the status text take the free width, while the offset field keeps its
    // fixed 200 pixels.
    statusBar()->addWidget(statusText, 1);
    statusBar()->addWidget(offsetCaption);
    statusBar()->addWidget(offsetValue_);
    mountStatus_ = new QLabel(this);
    mountStatus_->setObjectName(QStringLiteral("MountStatus"));
    mountStatus_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    mountStatus_->hide();
    statusBar()->addPermanentWidget(mountStatus_);
    // Needs unmountMenu_ from buildMenus, which is why the status bar is built after the menus.
    mountMenu_->attach(unmountMenu_, mountStatus_);
}

// ---------------------------------------------------------------- workers

void MainWindow::track(TaskThread* worker)
{
    tasks_->track(worker);
    // The hook sees the worker after the task pane tracks it and, in openBackupPath, before it is
    // started, so tests can connect without missing signals.
    if (workerStartHook_)
        workerStartHook_(worker);
}

bool MainWindow::hasRunningWorker() const
{
    return tasks_->hasRunningWorker();
}

// ---------------------------------------------------------------- opening a backup

void MainWindow::OpenBackupFile()
{
    const QString path = dialogs_->openFileRemembered(this, QStringLiteral("Select Backup file"),
                                                      QStringLiteral("Veeam backups (*.vbk *.vib *.vbm);;All files (*)"));
    // An empty path means the dialog was cancelled.
    if (path.isEmpty())
        return;
    openBackupPath(path);
}

void MainWindow::openBackupPath(const QString& path)
{
    // The facade is never closed under a worker that reads through it.
    if (hasRunningWorker() || taskRuns()) {
        dialogs_->inform(nullptr, QMessageBox::Information, QStringLiteral("System Status"), QStringLiteral("Another Task is Running."));
        return;
    }
    const QByteArray localPath = path.toLocal8Bit();
    if (localPath.size() > kMaxBackupPath) {
        dialogs_->inform(this, QMessageBox::Warning, QStringLiteral("Select Backup file"),
                         QStringLiteral("The path is longer than %1 bytes; move or rename the backup file.").arg(kMaxBackupPath));
        return;
    }
    // Every opening starts from a cleared window: nothing of the last backup
    // may stand beside a file that turns out to be no backup at all.
    closeBackup();
    // Set after closeBackup, since clearWindow empties backupPath_; assigning it earlier would
    // lose the path.
    backupPath_ = localPath;
    scans_->setOpeningFailure(int(orvane::OpeningFailure::None));
    showOpenFileInTitle();
    // Only existing regular files go to the recent list; a path that is no file still opens and
    // reports its failure.
    if (QFileInfo(path).isFile()) {
        RecentFiles::Add(path);
        refreshRecentMenu();
    }

    leftTabs_->setCurrentWidget(folders_->view());
    // The worker reads through the window's storage_ with the stored 8-bit path; all signals are
    // connected before start so none is missed.
    auto* worker = new OpenStorageThread(&storage_, backupPath_);
    summary_->showCurrentFile(QString::fromLocal8Bit(backupPath_));
    connect(worker, &OpenStorageThread::OpeningFailed, this, &MainWindow::ShowOpeningFailure);
    connect(worker, &OpenStorageThread::OpeningWarning, summary_, &SummaryController::addWarning);
    connect(worker, &OpenStorageThread::BackupKindRead, summary_, &SummaryController::showBackupKind);
    connect(worker, &OpenStorageThread::UpdateData, tasks_, &TaskPane::appendLog);
    connect(worker, &OpenStorageThread::UpdateTreeModel, folders_, &FolderTreeController::UpdateFileSystemObjects);
    connect(worker, &OpenStorageThread::UpdateStorageTable, this, &MainWindow::UpdateStorageTableData);
    connect(worker, &OpenStorageThread::UpdateSlotsTableData, this, &MainWindow::UpdateSlotsTableData);
    connect(worker, &OpenStorageThread::VolumeErrorDetected, scans_, &ScanController::VolumeErrorDetected);
    track(worker);
    worker->start(QThread::InheritPriority);
}

void MainWindow::OpenBackupFolder()
{
    const QString folder = dialogs_->openFolderRemembered(this, QStringLiteral("Select Backup Folder"));
    if (!folder.isEmpty())
        openBackupFolderPath(folder);
}

// A folder replaces the file open before it, as another file does.
void MainWindow::openBackupFolderPath(const QString& folder)
{
    if (hasRunningWorker() || taskRuns()) {
        dialogs_->inform(nullptr, QMessageBox::Information, QStringLiteral("System Status"), QStringLiteral("Another Task is Running."));
        return;
    }
    closeBackup();
    // Set after closeBackup for the same reason as backupPath_: clearWindow empties both fields.
    backupFolder_ = folder;
    showOpenFileInTitle();
    summary_->showCurrentFile(folder);
    leftTabs_->setCurrentWidget(backupSets_->view());
    backupSets_->open(folder);
}

// The restore points' file names are seen beside their points without scrolling sideways where the window allows.
void MainWindow::widenLeftPane(int width)
{
    const QList<int> sizes = panes_->sizes();
    // Returns without change unless the splitter holds exactly the two panes.
    if (sizes.size() != 2)
        return;
    const int total = sizes[0] + sizes[1];
    const int chrome = leftTabs_->width() - backupSets_->view()->width();
    // Example: sizes {340, 860} give total 1200; with 10 pixels of tab chrome and width 500,
    // wanted is min(510, 800) = 510 and the split becomes {510, 690}; with width 900 it stops at
    // 800.
    const int wanted = std::min(width + std::max(chrome, 0), total * 2 / 3);
    // Only widens: a left pane already at least as wide as wanted is left alone.
    if (sizes[0] < wanted)
        panes_->setSizes({wanted, total - wanted});
}

void MainWindow::closeBackup()
{
    // Explorer tabs and the tables go before the storage closes, since they read through it;
    // clearWindow runs last to reset what is shown.
    explorers_->closeBackupTabs();
    storeTables_->clear();
    if (storage_.IsOpen())
        storage_.Close();
    folders_->clear();
    backupSets_->clear();
    clearWindow();
}

// The summary, the preview, the data map and the status line as before the first opening.
void MainWindow::clearWindow()
{
    summary_->clear();
    // A null buffer with length zero leaves the preview showing nothing at offset zero.
    preview_->setData(nullptr, 0);
    preview_->setBaseOffset(0);
    preview_->setCaption(QString());
    dataMap_->setMapBytes(nullptr);
    dataMap_->setMapLength(0);
    dataMap_->setCurrent(0);
    dataMap_->update();
    tasks_->clearShown();
    offsetValue_->clear();
    backupPath_.clear();
    backupFolder_.clear();
    showOpenFileInTitle();
}

void MainWindow::ShowOpeningFailure(int failure, QString why, QString next)
{
    // The scan controller keeps the failure code; openBackupPath resets it to None at each
    // opening.
    scans_->setOpeningFailure(failure);
    summary_->showOpeningFailure(failure, why, next);
    // The log gets the reason and the suggested next step joined by one space.
    tasks_->appendLog(why + QLatin1Char(' ') + next);
}

void MainWindow::CloseOpenedFiles()
{
    if (hasRunningWorker()) {
        dialogs_->inform(nullptr, QMessageBox::Information, QStringLiteral("System Status"), QStringLiteral("Another Task is Running."));
        return;
    }
    closeBackup();
}

// ---------------------------------------------------------------- summary and tables


void MainWindow::UpdateSlotsTableData()
{
    const uint32_t count = storage_.GetBankCount();
    summary_->showContainerHeader();
    // With no banks there are no metadata slots: a scan is offered and returns before scanning is
    // enabled or encryption is reported.
    if (count == 0) {
        summary_->showNoMetadataSlots();
        scans_->offerScan();
        return;
    }
    // The verdict comes from the slot records loaded here together with the bank count.
    summary_->showVerdict(storeTables_->loadSlotRecords(count), count);
    if (storage_.Encrypted())
        summary_->showEncrypted(storage_.MetadataEncrypted());
    scans_->enable(true);
    // When the work folder cannot be written the warning goes both to the summary and, prefixed,
    // to the log.
    if (!storage_.WorkFolderUsable()) {
        const QString text = QStringLiteral("The work folder %1 cannot be written: caches are off, records are read "
                                            "from the container.")
                                 .arg(QString::fromLocal8Bit(storage_.GetWorkFolderPath().c_str()));
        summary_->addWarning(text);
        tasks_->appendLog(QStringLiteral("Warning: ") + text);
    }
}

// A scan's rebuilt bank table: the verdict is the rebuild's, not the banks'.
void MainWindow::showRebuiltSlots()
{
    // Reloads the table only; no verdict is shown because the summary receives the rebuild's own
    // result through Rebuilt.
    storeTables_->loadSlotRecords(storage_.GetBankCount());
}

void MainWindow::UpdateStorageTableData()
{
    // Enables the three fixed tabs, indices SummaryTab through BlockstoreTab; explorer tabs are
    // not touched.
    for (int i = SummaryTab; i <= BlockstoreTab; ++i)
        rightTabs_->setTabEnabled(i, true);
    summary_->showBlockstoreCount();
    storeTables_->loadBlockstore();
}

// ---------------------------------------------------------------- task control and refresh

// Tasks that only report (the opening, folder reads) hold nothing the stop command could end.
bool MainWindow::taskRuns() const
{
    return tasks_->taskRuns();
}

void MainWindow::StopProcess()
{
    const std::shared_ptr<orvane::Task> task = tasks_->holdingTask();
    // Without a task holding the stop command there is nothing to end.
    if (!task)
        return;
    const orvane::Task::Stage stage = task->CurrentStage();
    const QString question = QStringLiteral("Stopping a compiling task could lead to incomplete/corrupted results. Stop process ?");
    // Compiling and running tasks ask first and stop only if not answered No; uploads log the
    // interruption, and any other stage stops without asking.
    if (stage == orvane::Task::Stage::Compiling || stage == orvane::Task::Stage::Running) {
        const QString title = stage == orvane::Task::Stage::Compiling ? QStringLiteral("Compiling Process") : QStringLiteral("Running Process");
        if (dialogs_->ask(nullptr, QMessageBox::Warning, title, question) == QMessageBox::No)
            return;
    } else if (stage == orvane::Task::Stage::Uploading) {
        tasks_->appendLog(QStringLiteral("Upload Interrupted."));
    }
    tasks_->stopHoldingTasks();
}

// After each refresh of the task pane: the stop button, the scan's counters and the offset.
void MainWindow::showActivity()
{
    stopButton_->setEnabled(taskRuns());
    if (storage_.IsOpen()) {
        summary_->showDamagedBlocks(storage_.KnownDamagedBlocks().Count());
        summary_->showScanCounters(tasks_->shownProgress());
        // The map position is multiplied by 1048576, so position 3 shows 3145728; the
        // multiplication is in 64-bit unsigned arithmetic.
        offsetValue_->setText(QString::number(storage_.GetLastMapPosition() * 1048576ull));
    }
}

void MainWindow::UpdateMap()
{
    const quint64 length = storage_.GetDataMapCells();
    // Zero cells leaves the view as clearWindow or the last update left it.
    if (length == 0)
        return;
    dataMap_->setMapLength(length);
    // The view is given a pointer to the map the storage returns, refreshed each tick along with
    // the length and current cell.
    dataMap_->setMapBytes(&storage_.GetDataMap());
    dataMap_->setCurrent(storage_.GetLastMapPosition());
    dataMap_->update();
}

// ---------------------------------------------------------------- tabs, about and help

void MainWindow::showTab(RightTab tab)
{
    // The RightTab value is used directly as the tab index.
    rightTabs_->setCurrentIndex(tab);
}

void MainWindow::showAbout()
{
    QMessageBox::about(this, QStringLiteral("About Orvane"),
                       QStringLiteral("Orvane " ORVANE_VERSION "\nOpens Veeam backup containers read-only, lays their structure open "
                                      "and salvages the contents of damaged ones."));
}

void MainWindow::openUrlSetting(const char* key)
{
    const QString address = WindowSettings().address(key);
    if (!address.isEmpty())
        QDesktopServices::openUrl(QUrl::fromUserInput(address));
}
