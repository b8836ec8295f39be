#pragma once
// What the main window lends each of its controllers: the open backup, the
// dialogs, the log and the tracking of workers.
//
// A controller is a QObject child of the window, made with a copy of this and
// the widgets it drives (or it builds its widgets and the window places them).
// It connects its workers' log signals to `log` and starts every worker
// through `start` (or hands it to `track` first), so the window can stop it
// and wait for it.

#include <QByteArray>
#include <QString>
#include <functional>

#include "BackupStorage.h"

class QAbstractItemView;
class QMenu;
class QPoint;
class QTableView;
class TaskThread;
class QWidget;
class WindowDialogs;

class WindowContext {
public:
    orvane::BackupStorage& storage;
    // The parent of message boxes, file dialogs and menus.
    QWidget* window;
    // The window's dialogs of the moment: tests replace them after construction.
    std::function<WindowDialogs&()> dialogs;
    // Appends one line to the "Current Log".
    std::function<void(const QString&)> log;
    // Puts the outcome of a command that started no task on the status line.
    std::function<void(const QString&)> outcome;
    // Registers a worker the window waits for and stops, and whose task it
    // shows; call it before start().
    std::function<void(TaskThread*)> track;
    // True while a worker the window tracks is still running.
    std::function<bool()> hasRunningWorker;
    // True while a task holds the backup (Task::Holds): no other may start.
    std::function<bool()> taskRuns;
    // The local path of the backup last opened.
    std::function<QByteArray()> backupPath;
    // Sizes a table's columns to its headers and the rows in view, then lays
    // the widths the user chose on top.
    std::function<void(QTableView*)> fitColumns;

    // A command that cannot run or ended without a task: the status line and
    // the log say `text`, and a box titled `title` shows it.
    void refuse(const QString& title, const QString& text) const;
    // Tracks `worker` and starts it.
    void start(TaskThread* worker) const;
    // True, with a log line, when `path` is the backup itself: dumps never write it.
    bool refuseBackupAsOutput(const QString& name, const QByteArray& path) const;
    // True, with the "Running Process" box, when `busy` or a task holds the
    // backup: a save or an opening that reads the backup waits for it.
    bool refuseWhileTaskRuns(bool busy = false) const;
    // The context menu of a stored file of a tree (the caller owns it): "Save Stored File…" runs `save`.
    QMenu* saveStoredFileMenu(std::function<void()> save) const;
    // Shows `menu` (when there is one) at `position` of `view`'s viewport.
    static void showMenu(QMenu* menu, QAbstractItemView* view, const QPoint& position);
    // True, with a message box and a log line, when the open backup is
    // encrypted: no save or read of its blocks can give its data.
    bool refuseEncrypted() const;
};
