/*
 * Turns the user's mount choices into MountController requests and keeps the Unmount menu and
 * status label in step with the controller. The constructor listens for MountsChanged. attach
 * hands over the menu and label; until it is called, showMounts and refreshUnmountMenu leave the
 * widgets alone. choosePoint stores a ready-made request that mountChosen falls back to when no
 * backup file is open, and forgetPoint clears it.
 */
#include "MountMenuController.h"

#include <QFileInfo>
#include <QLabel>
#include <QMenu>

#include "BackupSet.h"
#include "UnavailableCommand.h"
#include "WindowDialogs.h"

namespace {

QString local(const std::string& text)
{
    return QString::fromLocal8Bit(text.data(), int(text.size()));
}

} // namespace

MountMenuController::MountMenuController(const WindowContext& context, MountController* mounts, QObject* parent)
    : QObject(parent), context_(context), mounts_(mounts)
{
    connect(mounts_, &MountController::MountsChanged, this, &MountMenuController::showMounts);
}

void MountMenuController::attach(QMenu* unmountMenu, QLabel* status)
{
    unmountMenu_ = unmountMenu;
    status_ = status;
    // The menu is rebuilt each time it is about to show, and once here, so it is never empty
    // before it is first opened.
    connect(unmountMenu_, &QMenu::aboutToShow, this, &MountMenuController::refreshUnmountMenu);
    refreshUnmountMenu();
}

void MountMenuController::mountChosen()
{
    // An open backup file takes precedence over the chosen point; with neither, nothing is mounted
    // and the user is told how to choose one.
    if (context_.storage.IsOpen())
        mounts_->mount(openBackup());
    else if (chosenPoint_)
        mounts_->mount(*chosenPoint_);
    else
        context_.dialogs().inform(context_.window, QMessageBox::Information, QStringLiteral("Mount"),
                                  QStringLiteral("Open a backup file, or choose a restore point of a backup folder, to mount it."));
}

void MountMenuController::mountStoredFile(const QString& storedPath)
{
    // The whole open backup is mounted; storedPath only makes the ready message say where that
    // file lies inside the mount.
    mounts_->mount(openBackup(storedPath));
}

void MountMenuController::mountPoint(const orvane::BackupSet& set, const orvane::RestorePoint& point)
{
    mounts_->mount(pointRequest(set, point));
}

void MountMenuController::choosePoint(const orvane::BackupSet& set, const orvane::RestorePoint& point)
{
    // The request is built now, from the set as it stands at this call, and is reused by each
    // later mountChosen until forgetPoint.
    chosenPoint_ = pointRequest(set, point);
}

MountController::Request MountMenuController::openBackup(const QString& storedPath) const
{
    MountController::Request request;
    // The backup path is read from the context when the request is built, not when the mount
    // starts.
    request.backup = QString::fromLocal8Bit(context_.backupPath());
    request.label = QFileInfo(request.backup).fileName();
    request.shownPath = storedPath;
    return request;
}

// The point's own file with the files of its chain up to it: the set the mount reads is that chain alone.
MountController::Request MountMenuController::pointRequest(const orvane::BackupSet& set, const orvane::RestorePoint& point)
{
    const std::vector<orvane::BackupSetEntry>& entries = set.Entries();
    MountController::Request request;
    request.backup = local(entries[point.entry].path);
    request.extra << QStringLiteral("--point") << QString::number(point.number);
    // Entry 5 with needs {1, 4, 5} gives "--point N --with file1 --with file4". Every index must
    // lie within the set's entries.
    for (const size_t needed : point.needs)
        if (needed != point.entry)
            request.extra << QStringLiteral("--with") << local(entries[needed].path);
    request.label = QStringLiteral("point %1 (%2)").arg(point.number).arg(local(entries[point.entry].name));
    return request;
}

void MountMenuController::refreshUnmountMenu()
{
    // Before attach there is no menu to fill.
    if (!unmountMenu_)
        return;
    unmountMenu_->clear();
    const QStringList points = mounts_->mountPoints();
    for (int i = 0; i < points.size(); ++i) {
        const QString point = points[i];
        QAction* entry = unmountMenu_->addAction(QStringLiteral("&%1 %2").arg(i + 1).arg(point));
        connect(entry, &QAction::triggered, this, [this, point] { mounts_->unmount(point); });
    }
    if (points.isEmpty())
        MarkUnavailable(unmountMenu_->addAction(QStringLiteral("&Nothing Is Mounted")),
                        QStringLiteral("Mount the backup or a restore point first (File, Mount\u2026)."));
}

void MountMenuController::showMounts()
{
    // Without a status label, only the menu is kept current.
    if (status_) {
        const QStringList points = mounts_->mountPoints();
        status_->setText(QStringLiteral("Mounted at: ") + points.join(QStringLiteral(", ")));
        status_->setVisible(!points.isEmpty());
    }
    refreshUnmountMenu();
}
