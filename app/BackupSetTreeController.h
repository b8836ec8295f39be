#pragma once
// The "Restore Points" tree of a backup folder: each chain (its job and
// machine) with what is missing of it and its restore points, newest first,
// under each point the machine's files as they stood, and the files of the
// folder that are part of no backup, each with why.
// The folder is read on a worker; choosing a point tells the window which.
// A machine file of a point is saved as it stood at that point (its context
// menu's "Save Stored File…"), and a stored disk opens (a double click or
// Enter) in an explorer that reads it over the point's chain.

#include <QModelIndex>
#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>

#include "BackupSet.h"
#include "OpenBackupSetThread.h"
#include "WindowContext.h"

class QMenu;
class QPoint;
class QStandardItem;
class QStandardItemModel;
class QTreeView;
class SavePointFileThread;

class BackupSetTreeController : public QObject {
    Q_OBJECT
public:
    enum Column { PointColumn = 0, TypeColumn, TimeColumn, FileColumn, ColumnCount };
    // What a row stands for (kRowKindRole); point rows and the rows of their
    // machine's files also hold the point's chain and point indexes.
    enum RowKind { ChainRow = 1, MissingRow, PointRow, PointFileRow, OtherFilesRow, OtherFileRow };
    // Past the roles of the folder items (TreeItems.h), which file rows also carry.
    static constexpr int kRowKindRole = Qt::UserRole + 10;
    static constexpr int kChainRole = Qt::UserRole + 11;
    static constexpr int kPointRole = Qt::UserRole + 12;
    // The parent row of the files that are no part of any chain.
    static const char* const kOtherFilesText;

    // Builds the model and the view; the caller places the view.
    BackupSetTreeController(const WindowContext& context, QObject* parent);

    QStandardItemModel* model() const { return model_; }
    QTreeView* view() const { return view_; }
    // The set shown, or null before a folder is read.
    const orvane::BackupSet* set() const { return set_.get(); }
    // Reads `folder` as a backup set on a worker and shows it when read.
    void open(const QString& folder);
    // Empties the tree and lets the set go (another backup opens).
    void clear();
    // The folder shown ("" before one is read).
    const QString& folder() const { return folder_; }

    // The context menu for `index` (the caller owns it), or null when it
    // offers none: point rows and the rows of their files offer "Mount…", a
    // stored file of a point "Save Stored File…" too.
    QMenu* makeContextMenu(const QModelIndex& index);
    // "Save Stored File…": asks for an output file and saves the stored file
    // of the row as it stood at its point.
    void SaveStoredFile(const QModelIndex& index);
    // True while a point's file is being saved.
    bool isSavingStoredFile() const;
    // A double click or Enter: a stored disk of a point opens in an explorer.
    void OpenItem(const QModelIndex& index);

signals:
    // A point row, or a row of its files, became the current row.
    void PointChosen(const orvane::BackupSet& set, const orvane::PointChain& chain, const orvane::RestorePoint& point);
    // The current row is no point (or the tree was emptied).
    void NoPointChosen();
    // The columns were sized to the set shown: the tree needs `width` pixels to show them whole.
    void ColumnsFitted(int width);
    // A stored disk of `point` to browse in an explorer tab.
    void OpenStoredDisk(std::shared_ptr<const orvane::BackupSet> set, const orvane::RestorePoint* point,
                        orvane::DirItemRecord record);
    // "Mount…" on a point row or a row of its files.
    void MountPointRequested(const orvane::BackupSet& set, const orvane::PointChain& chain,
                             const orvane::RestorePoint& point);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showSet();
    void fitColumns();
    void addChain(int number, const orvane::PointChain& chain);
    QList<QStandardItem*> pointRow(int chain, int point) const;
    void addMachineFiles(QStandardItem* pointItem, int chain, int point);
    void addOtherFiles();
    void currentRowChanged();
    void showContextMenu(const QPoint& position);
    // The point and the stored file of a machine file's row; false for any other row.
    bool pointFileOf(const QModelIndex& index, const orvane::RestorePoint*& point, orvane::DirItemRecord& record) const;
    bool refuseWhileTaskRuns();
    bool refuseAsOutput(const orvane::RestorePoint& point, const QString& name);
    // The chain and point a point row (or a row of its files) stands for; false for other rows.
    bool pointOf(const QModelIndex& index, const orvane::PointChain*& chain, const orvane::RestorePoint*& point) const;

    WindowContext context_;
    QStandardItemModel* model_ = nullptr;
    QTreeView* view_ = nullptr;
    std::shared_ptr<orvane::BackupSet> set_;
    std::shared_ptr<orvane::BackupSet> pending_;   // the set being read, until it is shown
    std::shared_ptr<OpenBackupSetThread::MachineFiles> files_;
    QString folder_;
    QPointer<SavePointFileThread> saveWorker_;
};
