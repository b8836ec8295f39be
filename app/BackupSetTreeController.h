#pragma once
// The "Restore Points" tree of a backup folder: each chain (its job and
// machine) with what is missing of it and its restore points, newest first,
// under each point the machine's files as they stood, and the files of the
// folder that are part of no backup, each with why.
// The folder is read on a worker; choosing a point tells the window which.

#include <QObject>
#include <QString>
#include <memory>

#include "BackupSet.h"
#include "OpenBackupSetThread.h"
#include "WindowContext.h"

class QMenu;
class QStandardItem;
class QStandardItemModel;
class QTreeView;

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
    // The context menu of the row at `index` (the caller owns it), or null
    // when it offers none: point rows and the rows of their files offer "Mount…".
    QMenu* makeContextMenu(const QModelIndex& index);

    // Reads `folder` as a backup set on a worker and shows it when read.
    void open(const QString& folder);
    // Empties the tree and lets the set go (another backup opens).
    void clear();

signals:
    // A point row, or a row of its files, became the current row.
    void PointChosen(const orvane::BackupSet& set, const orvane::PointChain& chain, const orvane::RestorePoint& point);
    // The current row is no point (or the tree was emptied).
    void NoPointChosen();
    // "Mount…" on a point row or a row of its files.
    void MountPointRequested(const orvane::BackupSet& set, const orvane::PointChain& chain,
                             const orvane::RestorePoint& point);

private:
    void showSet();
    void addChain(int number, const orvane::PointChain& chain);
    QList<QStandardItem*> pointRow(int chain, int point) const;
    void addMachineFiles(QStandardItem* pointItem, int chain, int point);
    void addOtherFiles();
    void currentRowChanged();
    // The chain and point a point row (or a row of its files) stands for; false for other rows.
    bool pointOf(const QModelIndex& index, const orvane::PointChain*& chain, const orvane::RestorePoint*& point) const;

    WindowContext context_;
    QStandardItemModel* model_ = nullptr;
    QTreeView* view_ = nullptr;
    std::shared_ptr<orvane::BackupSet> set_;
    std::shared_ptr<orvane::BackupSet> pending_;   // the set being read, until it is shown
    std::shared_ptr<OpenBackupSetThread::MachineFiles> files_;
};
