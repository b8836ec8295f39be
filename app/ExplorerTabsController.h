#pragma once
// The disk explorers of the main window: one tab each after the fixed tabs,
// for a local image, a stored disk of the open backup, or a stored disk as it
// stood at a restore point. Tabs of stored disks read through the open backup
// and close with it; those of local images stay until closed.

#include <QObject>
#include <QString>
#include <memory>

#include "AllocationOutcomeMetaType.h"
#include "WindowContext.h"

namespace orvane {
class BackupSet;
class LvmPeerDisks;
struct DirItemRecord;
struct RestorePoint;
} // namespace orvane

class DiskExplorerWindow;
class QTabWidget;

class ExplorerTabsController : public QObject {
    Q_OBJECT
public:
    // `tabs` holds `firstTab` fixed tabs before the explorers.
    ExplorerTabsController(const WindowContext& context, QTabWidget* tabs, int firstTab, QObject* parent);

    // "Open Virtual Machine": asks for an image, then opens it.
    void openVirtualDiskFile();
    DiskExplorerWindow* openVirtualDiskPath(const QString& path);
    // A stored disk (types 5 and 3) of the open backup; with `peers`, the
    // disks stored beside it, where its volume groups may continue.
    DiskExplorerWindow* openStoredDisk(const orvane::DirItemRecord& record,
                                       std::shared_ptr<orvane::LvmPeerDisks> peers = nullptr);
    // A stored disk as it stood at `point` of `set`, whose files lie in `folder`.
    DiskExplorerWindow* openPointDisk(std::shared_ptr<const orvane::BackupSet> set, const orvane::RestorePoint* point,
                                      const orvane::DirItemRecord& record, const QString& folder);
    // The tab's close button; fixed tabs do not close.
    void closeTab(int index);
    // The tabs that read through the open backup.
    void closeBackupTabs();
    // Every explorer: the window ends.
    void closeAll();
    // True while a task of an explorer tab runs.
    bool anyTaskRuns() const;
    // Explorers of stored disks opened since the backup was.
    int storedDiskCount() const { return storedDiskCount_; }

public slots:
    // FileAllocationError of a stored disk's explorer: the "File Error" box.
    void ShowFileAllocationError(orvane::AllocationOutcome result);

private:
    DiskExplorerWindow* newStoredDiskExplorer();
    void addTab(DiskExplorerWindow* explorer, const QString& label);

    WindowContext context_;
    QTabWidget* tabs_;
    const int firstTab_;
    int storedDiskCount_ = 0;
};
