// The main window's mounts: "Mount…" and "Unmount" of the File menu, and the
// status bar's note of what is mounted where (MountController does the work).

#include <QFileInfo>
#include <QLabel>
#include <QMenu>

#include "BackupSet.h"
#include "MainWindow.h"
#include "UnavailableCommand.h"
#include "WindowDialogs.h"

namespace {

QString local(const std::string& text)
{
    return QString::fromLocal8Bit(text.data(), int(text.size()));
}

} // namespace

void MainWindow::MountBackup()
{
    if (storage_.IsOpen())
        mounts_->mount(openBackupMount());
    else if (chosenPoint_)
        mounts_->mount(*chosenPoint_);
    else
        dialogs_->inform(this, QMessageBox::Information, QStringLiteral("Mount"),
                         QStringLiteral("Open a backup file, or choose a restore point of a backup folder, to mount it."));
}

MountController::Request MainWindow::openBackupMount(const QString& storedPath) const
{
    MountController::Request request;
    request.backup = QString::fromLocal8Bit(backupPath_);
    request.label = QFileInfo(request.backup).fileName();
    request.shownPath = storedPath;
    return request;
}

// The point's own file with the files of its chain up to it: the set the mount reads is that chain alone.
MountController::Request MainWindow::pointMount(const orvane::BackupSet& set, const orvane::RestorePoint& point)
{
    const std::vector<orvane::BackupSetEntry>& entries = set.Entries();
    MountController::Request request;
    request.backup = local(entries[point.entry].path);
    request.extra << QStringLiteral("--point") << QString::number(point.number);
    for (const size_t needed : point.needs)
        if (needed != point.entry)
            request.extra << QStringLiteral("--with") << local(entries[needed].path);
    request.label = QStringLiteral("point %1 (%2)").arg(point.number).arg(local(entries[point.entry].name));
    return request;
}

void MainWindow::refreshUnmountMenu()
{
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

void MainWindow::showMounts()
{
    const QStringList points = mounts_->mountPoints();
    mountStatus_->setText(QStringLiteral("Mounted at: ") + points.join(QStringLiteral(", ")));
    mountStatus_->setVisible(!points.isEmpty());
    refreshUnmountMenu();
}
