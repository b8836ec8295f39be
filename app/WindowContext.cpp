/*
 * Implements the helpers a window's commands share: starting a worker, refusing a command with a
 * log line, a status line and a dialog, and the context menu for saving a stored file. The refusal
 * checks return true when they refused, so a caller stops there.
 */
#include "WindowContext.h"

#include <QAbstractItemView>
#include <QAction>
#include <QMenu>
#include <memory>

#include "OpeningSequence.h"
#include "SameFile.h"
#include "TaskThread.h"
#include "WindowDialogs.h"

void WindowContext::start(TaskThread* worker) const
{
    // Tracking comes before the start, so the self-deleting connection and the task's following
    // exist before the thread can finish.
    track(worker);
    worker->start(QThread::InheritPriority);
}

void WindowContext::refuse(const QString& title, const QString& text) const
{
    log(text);
    // The status line also shows the refusal, so no earlier task's status stands for it.
    outcome(text);
    dialogs().inform(window, QMessageBox::Information, title, text);
}

bool WindowContext::refuseBackupAsOutput(const QString& name, const QByteArray& path) const
{
    // Compares the two paths as files, not as strings.
    if (!orvane::SameFile(path.toStdString(), backupPath().toStdString()))
        return false;
    refuse(QStringLiteral("Dump Refused"), QStringLiteral("Dump refused: ") + name + QStringLiteral(" is the backup file itself."));
    return true;
}

bool WindowContext::refuseEncrypted() const
{
    if (!storage.Encrypted())
        return false;
    const QString text = QString::fromLatin1(orvane::kEncryptedBackupText);
    log(text);
    dialogs().inform(window, QMessageBox::Critical, QStringLiteral("Encrypted Backup"), text);
    return true;
}

bool WindowContext::refuseWhileTaskRuns(bool busy) const
{
    // Refuses when the caller says it is busy or when a task that holds the backup is running.
    busy = busy || taskRuns();
    if (busy)
        dialogs().inform(window, QMessageBox::Information, QStringLiteral("Running Process"),
                         QStringLiteral("Stop Running Task Before Opening Files."));
    return busy;
}

QMenu* WindowContext::saveStoredFileMenu(std::function<void()> save) const
{
    // The menu is parented to the window. Its action calls `save`, and the connection ends when
    // the menu is deleted.
    auto* menu = new QMenu(window);
    QObject::connect(menu->addAction(QStringLiteral("Save Stored File\u2026")), &QAction::triggered, menu,
                     std::move(save));
    return menu;
}

void WindowContext::showMenu(QMenu* menu, QAbstractItemView* view, const QPoint& position)
{
    // The menu is deleted when exec() returns. A null menu shows nothing.
    std::unique_ptr<QMenu> owned(menu);
    if (owned)
        owned->exec(view->viewport()->mapToGlobal(position));
}
