#pragma once
// The main window: menus, toolbar, panes, tabs and status bar, and the task
// control (the stop question; the task pane tracks the workers, shows their
// tasks' status and progress, and a timer refreshes the data map). The folder
// tree, the restore points, the slots and blockstore tables, the summary, the
// scan, the dumps, the explorer tabs and the mounts each have a controller of
// their own that the window owns and wires its menus to. The window's thread
// reads the container at most one block at a time (previews); everything
// longer runs on workers.

#include <QByteArray>
#include <QList>
#include <QMainWindow>
#include <QModelIndex>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <memory>

#include "BackupStorage.h"
#include "WindowContext.h"

class BackupSetTreeController;
class BlockstoreDumpController;
class ExplorerTabsController;
class MountController;
class MountMenuController;
class ScanController;
class BufferDisplayWidget;
class CloudUploadController;
class FolderTreeController;
class QCloseEvent;
class QDragEnterEvent;
class QDropEvent;
class QLabel;
class QMenu;
class QProgressBar;
class QSplitter;
class QStandardItemModel;
class QTabWidget;
class QTableView;
class QTextEdit;
class QThread;
class TaskPane;
class TaskThread;
class QToolButton;
class QTreeView;
class StoreTablesController;
class SummaryController;
class SummaryPanel;
class WindowDialogs;
class WindowLayoutMemory;
class DataMapView;
class DiskExplorerWindow;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    // Fixed tabs of the right tab widget; explorer tabs follow them.
    enum RightTab { SummaryTab = 0, SlotsTab = 1, BlockstoreTab = 2, FirstExplorerTab = 3 };

    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // Replaces the dialogs (tests answer them); the window owns it.
    void setDialogs(std::unique_ptr<WindowDialogs> dialogs);
    // Opens a backup as "Open Veeam Backup File" does after its dialog.
    void openBackupPath(const QString& path);
    // Opens a folder of backup files as "Open Backup Folder…" does after its dialog.
    void openBackupFolderPath(const QString& folder);
    // A folder as a backup folder, a file as a backup file (a drop, the command line).
    void openPath(const QString& path);
    // True while a worker this window started is still running.
    bool hasRunningWorker() const;
    // Called with each worker the window creates, before it starts: tests
    // connect to a worker's signals through it.
    void setWorkerStartHook(std::function<void(QThread*)> hook) { workerStartHook_ = std::move(hook); }

    // Where work folders and logs are made (the settings' choice or the user's
    // cache folder until this is called); the folder is made when missing.
    void setWorkRoot(const QString& root);
    QString workRoot() const { return QString::fromStdString(storage_.WorkRoot()); }
    // The engine's trace on standard error (off unless asked for).
    void setTrace(bool on);
    // Lays the layout of the last run on the window; false when there was none.
    bool restoreLayout();
    void saveLayout() const;
    // "Open Recent" of the File menu, rebuilt from the stored list.
    QMenu* recentMenu() const { return recentMenu_; }
    void refreshRecentMenu();

    orvane::BackupStorage& storage() { return storage_; }
    // The controllers of the tree, the tables and the upload: menus and tests reach them directly.
    FolderTreeController* folders() const { return folders_; }
    StoreTablesController* storeTables() const { return storeTables_; }
    CloudUploadController* cloudUpload() const { return cloudUpload_; }
    // The restore points of the backup folder opened.
    BackupSetTreeController* backupSets() const { return backupSets_; }
    // The backups mounted from this window, and the menus and note that show them.
    MountController* mounts() const { return mounts_; }
    MountMenuController* mountMenu() const { return mountMenu_; }
    // The disk explorers' tabs.
    ExplorerTabsController* explorers() const { return explorers_; }
    ScanController* scans() const { return scans_; }
    BlockstoreDumpController* dumps() const { return dumps_; }
    void showTab(RightTab tab);
    // "Unmount" of the File menu: one entry per mount, rebuilt when it opens.
    QMenu* unmountMenu() const { return unmountMenu_; }
    // The status bar's note of the mounts (hidden while there are none).
    QLabel* mountStatus() const { return mountStatus_; }
    QTabWidget* rightTabs() const { return rightTabs_; }
    QTabWidget* bottomTabs() const { return bottomTabs_; }
    SummaryPanel* summary() const;
    // The log, status line, bar and workers of the window's tasks.
    TaskPane* tasks() const { return tasks_; }
    BufferDisplayWidget* preview() const { return preview_; }
    DataMapView* dataMap() const { return dataMap_; }
    QToolButton* stopButton() const { return stopButton_; }
    QToolButton* scanButton() const { return scanButton_; }
    QLabel* offsetValue() const { return offsetValue_; }

public slots:
    void OpenBackupFile();
    void OpenBackupFolder();
    void CloseOpenedFiles();
    void UpdateSlotsTableData();
    void UpdateStorageTableData();
    void showRebuiltSlots();
    void StopProcess();
    void UpdateMap();
    // OpeningFailed of OpenStorageThread: the red verdict and the next step.
    void ShowOpeningFailure(int failure, QString why, QString next);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void fitColumns(QTableView* table);
    void buildMenus();
    void rememberLayout();
    void showOpenFileInTitle();
    void buildToolbar();
    void buildSharedWidgets();
    void buildControllers();
    void buildPanes();
    void buildStatusBar();
    template <typename Receiver, typename Slot>
    QToolButton* makeToolButton(const QString& icon, const QString& tip, Receiver* receiver, Slot slot);
    WindowContext makeContext();

    // Gives the left pane `width` pixels for its tree, up to two thirds of the panes.
    void widenLeftPane(int width);
    void buildHelpMenu();
    void connectRestorePoints();
    void closeBackup();
    void clearWindow();
    bool taskRuns() const;
    void track(TaskThread* worker);
    void showActivity();
    void showAbout();
    void openUrlSetting(const char* key);

    orvane::BackupStorage storage_;
    std::unique_ptr<WindowDialogs> dialogs_;
    QByteArray backupPath_;
    QString backupFolder_;   // the backup folder open, when one is
    // What the controllers reach of the window; set up before them.
    const WindowContext context_;
    std::function<void(QThread*)> workerStartHook_;

    FolderTreeController* folders_ = nullptr;
    StoreTablesController* storeTables_ = nullptr;
    SummaryController* summary_ = nullptr;
    CloudUploadController* cloudUpload_ = nullptr;
    BackupSetTreeController* backupSets_ = nullptr;
    MountController* mounts_ = nullptr;
    MountMenuController* mountMenu_ = nullptr;
    ExplorerTabsController* explorers_ = nullptr;
    ScanController* scans_ = nullptr;
    BlockstoreDumpController* dumps_ = nullptr;

    QTabWidget* leftTabs_ = nullptr;
    QSplitter* panes_ = nullptr;
    QTabWidget* rightTabs_ = nullptr;
    QTabWidget* bottomTabs_ = nullptr;
    BufferDisplayWidget* preview_ = nullptr;
    DataMapView* dataMap_ = nullptr;
    QToolButton* stopButton_ = nullptr;
    QToolButton* scanButton_ = nullptr;
    QLabel* offsetValue_ = nullptr;
    TaskPane* tasks_ = nullptr;
    QTimer mapRefresh_;
    QMenu* recentMenu_ = nullptr;
    QMenu* unmountMenu_ = nullptr;
    QLabel* mountStatus_ = nullptr;
    WindowLayoutMemory* layout_ = nullptr;
};
