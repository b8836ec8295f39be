#pragma once
// The main window: menus, toolbar, the folder tree, the summary, slots and
// blockstore tabs, the log, data preview and data map, and the slots that start
// every worker and receive its reports. The window's thread reads the container
// at most one block at a time (previews); everything longer runs on workers.

#include <QByteArray>
#include <QList>
#include <QMainWindow>
#include <QModelIndex>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QSet>
#include <QStandardItemModel>
#include <functional>
#include <memory>
#include <vector>

#include "BackupStorage.h"
#include "BankRecord.h"
#include "LoadBlockstoreThread.h"

class BufferDisplayWidget;
class QLabel;
class QMenu;
class QProgressBar;
class QTabWidget;
class QTableView;
class QTextEdit;
class QToolButton;
class QTreeView;
class SaveBlocksThread;
class SlotsModel;
class StorageAllocationModel;
class SummaryPanel;
class UpdateMapThread;
class UpdateScreenThread;
class WindowDialogs;
class mapdisplay;

class OrvaneApplication : public QMainWindow {
    Q_OBJECT
public:
    // Fixed tabs of the right tab widget; explorer tabs follow them.
    enum RightTab { SummaryTab = 0, SlotsTab = 1, BlockstoreTab = 2, FirstExplorerTab = 3 };

    explicit OrvaneApplication(QWidget* parent = nullptr);
    ~OrvaneApplication() override;

    // Replaces the dialogs (tests answer them); the window owns it.
    void setDialogs(std::unique_ptr<WindowDialogs> dialogs);
    // Opens a backup as "Open Veeam Backup File" does after its dialog.
    void openBackupPath(const QString& path);
    // True while a worker this window started is still running.
    bool hasRunningWorker() const;
    // The folder tree's context menu for `index` (the caller owns it), or
    // nullptr when the item offers none: stored files (types 2, 3, 5) offer
    // "Save Stored File…".
    QMenu* makeTreeContextMenu(const QModelIndex& index);
    // "Save Stored File…": asks for an output file and dumps the whole stored
    // file of the tree item in whole blocks.
    void SaveStoredFile(const QModelIndex& index);
    // True while a stored file is being saved.
    bool isSavingStoredFile() const;
    // Called with each worker the window creates, before it starts: tests
    // connect to a worker's signals through it.
    void setWorkerStartHook(std::function<void(QThread*)> hook) { workerStartHook_ = std::move(hook); }

    orvane::BackupStorage& storage() { return storage_; }
    QStandardItemModel* treeModel() const { return treeModel_; }
    QTreeView* folderTree() const { return folderTree_; }
    QTabWidget* rightTabs() const { return rightTabs_; }
    QTabWidget* bottomTabs() const { return bottomTabs_; }
    QTableView* slotsTable() const { return slotsTable_; }
    QTableView* blockstoreTable() const { return blockstoreTable_; }
    SummaryPanel* summary() const { return summary_; }
    QTextEdit* log() const { return log_; }
    BufferDisplayWidget* preview() const { return preview_; }
    mapdisplay* dataMap() const { return dataMap_; }
    QToolButton* stopButton() const { return stopButton_; }
    QToolButton* scanButton() const { return scanButton_; }
    QLabel* statusText() const { return statusText_; }
    QLabel* offsetValue() const { return offsetValue_; }
    QProgressBar* progressBar() const { return progressBar_; }
    int explorerCount() const { return explorerCount_; }

public slots:
    void OpenBackupFile();
    void CloseOpenedFiles();
    void OpenFolder(QModelIndex index);
    void UpdateFileSystemObjects(QStandardItem* item);
    void UpdateFolderItem(QStandardItem* item);
    void OpenVirtualDiskFile();
    void closeExplorerWindow(int index);
    void ScanVeeamFile();
    void ScanCompleted(int result);
    void UpdateVolumeError();
    void UpdateFileError();
    void UpdateSlotsTableData();
    void UpdateStorageTableData();
    void DumpBlockStore();
    void DumpBlockStoreFull();
    void DumpCurrentBlock();
    void SelectedTableItem(QModelIndex index);
    void ChangedRecord(QModelIndex current, QModelIndex previous);
    void DecompressCurrentBlock(QModelIndex index);
    void SelectedSlotItem(QModelIndex index);
    void ChangedSlotRecord(QModelIndex current, QModelIndex previous);
    void StopProcess();
    void UpdateLog(QString text);
    void UpdateInterface();
    void UpdateMap();
    void CloudUpload();
    void ShowSummary();
    void ShowBankStore();
    void ShowBlockStore();
    void About();
    void OnLineHelp();
    void OnLineAssistance();
    void SelectedSlotRow(QModelIndex index);
    void SelectedFileTableItem(QModelIndex index);
    void ChangedFileRecord(QModelIndex current, QModelIndex previous);
    void UpdateFileTableData();
    // FileAllocationError(int) of OpenFileAllocationThread: the "File Error" box.
    void ShowFileAllocationError(int result);

private slots:
    void InstallBlockstoreTable(BlockRecordListPtr records, quint64 count);
    void ShowTreeContextMenu(const QPoint& position);

private:
    void buildMenus();
    void buildToolbar();
    void buildPanes();
    void buildFolderTree();
    void buildTables();
    void buildStatusBar();
    void startRefreshThreads();
    QToolButton* makeToolButton(const QString& icon, const QString& tip, void (OrvaneApplication::*slot)());

    void appendFolderItem(const QPersistentModelIndex& folder, QStandardItem* item);
    void closeBackup();
    void resetTables();
    void replaceSlotsModel(SlotsModel* model);
    void replaceBlockstoreModel(StorageAllocationModel* model);
    void track(QThread* worker);
    void stopWorkers();
    std::vector<orvane::BankRecord> readSlotRecords(uint32_t count) const;
    void showVerdict(const std::vector<orvane::BankRecord>& records, uint32_t count);
    bool decompressRecord(const QModelIndex& index, std::vector<uint8_t>& out, orvane::BlockRecord& record);
    bool askProceedToAnalysis();
    bool refuseWhileTaskRuns();
    bool refuseBackupAsOutput(const QString& name, const QByteArray& path);
    void startBlockstoreDump(int mode);
    void openUrlSetting(const char* key, const char* fallback);

    orvane::BackupStorage storage_;
    std::unique_ptr<WindowDialogs> dialogs_;
    QByteArray backupPath_;
    int explorerCount_ = 0;
    QStandardItem* currentTreeItem_ = nullptr;
    QModelIndex currentTreeIndex_;
    std::vector<orvane::BankRecord> slotRecords_;
    BlockRecordListPtr blockReader_;
    QList<QPointer<QThread>> workers_;
    QPointer<SaveBlocksThread> saveWorker_;
    std::function<void(QThread*)> workerStartHook_;
    QSet<QPersistentModelIndex> foldersOpening_;

    QStandardItemModel* treeModel_ = nullptr;
    QTreeView* folderTree_ = nullptr;
    QTabWidget* leftTabs_ = nullptr;
    QTabWidget* rightTabs_ = nullptr;
    QTabWidget* bottomTabs_ = nullptr;
    QWidget* topPane_ = nullptr;
    QWidget* bottomPane_ = nullptr;
    QWidget* slotsPage_ = nullptr;
    QWidget* blockstorePage_ = nullptr;
    SummaryPanel* summary_ = nullptr;
    QTableView* slotsTable_ = nullptr;
    QTableView* blockstoreTable_ = nullptr;
    SlotsModel* slotsModel_ = nullptr;
    StorageAllocationModel* blockstoreModel_ = nullptr;
    QTextEdit* log_ = nullptr;
    BufferDisplayWidget* preview_ = nullptr;
    mapdisplay* dataMap_ = nullptr;
    QProgressBar* progressBar_ = nullptr;
    QToolButton* stopButton_ = nullptr;
    QToolButton* scanButton_ = nullptr;
    QToolButton* dumpButton_ = nullptr;
    QLabel* statusText_ = nullptr;
    QLabel* offsetValue_ = nullptr;
    UpdateScreenThread* screenThread_ = nullptr;
    UpdateMapThread* mapThread_ = nullptr;
};
