#pragma once
// The main window's mounts as the user meets them: "Mount…" of the File menu
// (the open backup, else the restore point chosen), "Mount…" of a stored
// file or a point in the trees, "Unmount" with one entry per mount, and the
// status bar's note of what is mounted where. MountController does the work.

#include <QObject>
#include <QString>
#include <optional>

#include "MountController.h"
#include "WindowContext.h"

namespace orvane {
class BackupSet;
struct RestorePoint;
} // namespace orvane

class QLabel;
class QMenu;

class MountMenuController : public QObject {
    Q_OBJECT
public:
    MountMenuController(const WindowContext& context, MountController* mounts, QObject* parent);

    // The File menu's "Unmount" and the status bar's note, which this keeps current.
    void attach(QMenu* unmountMenu, QLabel* status);

    // The File menu's "Mount…".
    void mountChosen();
    // A stored file of the open backup ("/disks/disk0.img"): the backup, shown for that file.
    void mountStoredFile(const QString& storedPath);
    void mountPoint(const orvane::BackupSet& set, const orvane::RestorePoint& point);
    // What "Mount…" mounts while no backup file is open.
    void choosePoint(const orvane::BackupSet& set, const orvane::RestorePoint& point);
    void forgetPoint() { chosenPoint_.reset(); }

private:
    MountController::Request openBackup(const QString& storedPath = {}) const;
    static MountController::Request pointRequest(const orvane::BackupSet& set, const orvane::RestorePoint& point);
    void refreshUnmountMenu();
    void showMounts();

    WindowContext context_;
    MountController* mounts_;
    QMenu* unmountMenu_ = nullptr;
    QLabel* status_ = nullptr;
    std::optional<MountController::Request> chosenPoint_;
};
