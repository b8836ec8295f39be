// The main window's habits as a desktop program: where its work folders go,
// its trace, the open file in its title, recent files, dropped files and the
// layout it keeps between runs.

#include "MainWindow.h"
#include "MountController.h"

#include <QAction>
#include <QCloseEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QSplitter>
#include <QTableView>
#include <cerrno>
#include <cstring>

#include "DroppedFile.h"
#include "ExplorerTabsController.h"
#include "RecentFiles.h"
#include "StoreTablesController.h"
#include "TaskPane.h"
#include "UnavailableCommand.h"
#include "UserCacheFolder.h"
#include "WindowDialogs.h"
#include "WindowLayoutMemory.h"

void MainWindow::refreshRecentMenu()
{
    recentMenu_->clear();
    const QStringList files = RecentFiles::Existing();
    for (int i = 0; i < files.size(); ++i) {
        const QString& path = files[i];
        QAction* entry = recentMenu_->addAction(QStringLiteral("&%1 %2").arg(i + 1).arg(QFileInfo(path).fileName()));
        entry->setToolTip(path);
        entry->setStatusTip(path);
        connect(entry, &QAction::triggered, this, [this, path] { openBackupPath(path); });
    }
    if (files.isEmpty())
        MarkUnavailable(recentMenu_->addAction(QStringLiteral("No Recent Files")), QStringLiteral("No backup was opened yet."));
}

void MainWindow::showOpenFileInTitle()
{
    // A backup folder is named as a file is: by its own name.
    const QString folder = QDir::cleanPath(backupFolder_);
    const QString folderName = QFileInfo(folder).fileName().isEmpty() ? folder : QFileInfo(folder).fileName();
    const QString name = backupFolder_.isEmpty() ? QFileInfo(QString::fromLocal8Bit(backupPath_)).fileName() : folderName;
    setWindowTitle(name.isEmpty() ? QStringLiteral("Orvane") : name + QStringLiteral(" \u2014 Orvane"));
}

void MainWindow::setWorkRoot(const QString& root)
{
    const std::string folder = QDir::cleanPath(QDir(root).absolutePath()).toStdString();
    storage_.SetWorkRoot(folder);
    const std::string logs = orvane::UserCacheFolder::LogFolder(folder);
    if (!orvane::UserCacheFolder::Make(folder) || !orvane::UserCacheFolder::Make(logs))
        tasks_->appendLog(QStringLiteral("Cannot make the work folder location %1: %2. Caches are off until it can be written.")
                      .arg(QString::fromStdString(folder), QString::fromLocal8Bit(std::strerror(errno))));
    storage_.Trace().SetFilePath(logs + "/debug.log");
}

void MainWindow::setTrace(bool on)
{
    orvane::EngineTrace& trace = storage_.Trace();
    trace.SetConsole(on ? 1 : 0);
    trace.SetDeveloperLines(on);
}

void MainWindow::rememberLayout()
{
    layout_ = new WindowLayoutMemory(this);
    for (QSplitter* splitter : findChildren<QSplitter*>())
        if (!splitter->objectName().isEmpty())
            layout_->addSplitter(splitter, splitter->objectName());
    layout_->addColumns(storeTables_->blockstoreTable()->horizontalHeader(), QStringLiteral("BlockstoreTable"));
    layout_->addColumns(storeTables_->slotsTable()->horizontalHeader(), QStringLiteral("SlotsTable"));
}

void MainWindow::fitColumns(QTableView* table)
{
    if (layout_)
        layout_->fitColumns(table);
    else
        table->resizeColumnsToContents();
}

bool MainWindow::restoreLayout()
{
    return layout_->restore();
}

void MainWindow::saveLayout() const
{
    layout_->save();
}

// Closing stops what runs: the user is asked first, and told that a save
// that does not end keeps what it wrote under a ".partial" name.
void MainWindow::closeEvent(QCloseEvent* event)
{
    if (tasks_->anyTaskRuns() || explorers_->anyTaskRuns()) {
        const QString question = QStringLiteral(
            "A task is still running (%1).\n\nStop it and close the window? A file being saved is not finished: "
            "what was written is kept under its name with \".partial\" added.")
                                     .arg(tasks_->statusLabel()->text().isEmpty() ? QStringLiteral("see the log")
                                                                                  : tasks_->statusLabel()->text());
        if (dialogs_->ask(this, QMessageBox::Warning, QStringLiteral("Close Orvane"), question) != QMessageBox::Yes) {
            event->ignore();
            return;
        }
        tasks_->stopAllTasks();
    }
    saveLayout();
    // Mounts end with the window: nothing it started outlives it.
    mounts_->unmountAll();
    QMainWindow::closeEvent(event);
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event)
{
    if (!DroppedLocalFile(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event)
{
    const QString path = DroppedLocalFile(event->mimeData());
    if (path.isEmpty())
        return;
    event->acceptProposedAction();
    openPath(path);
}

void MainWindow::openPath(const QString& path)
{
    if (QFileInfo(path).isDir())
        openBackupFolderPath(path);
    else
        openBackupPath(path);
}
