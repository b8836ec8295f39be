/*
 * Shows a backup folder as a tree of chains, their missing parts, their restore points and each
 * point's machine files, plus the folder's files that belong to no backup. open() reads the folder
 * on an OpenBackupSetThread, and showSet() builds the rows only if that set is still the pending
 * one. Every point row, and every file row under it, stores its chain and point indexes in item
 * roles. pointOf() and pointFileOf() turn those indexes back into the chain, point and record that
 * selection, double click, Enter and the context menu act on. Saving a stored file runs a
 * SavePointFileThread, which refuseWhileTaskRuns() tracks through saveWorker_.
 */
#include "BackupSetTreeController.h"

#include <QBrush>
#include <QFontMetrics>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMenu>
#include <QStandardItemModel>
#include <QStyle>
#include <QTreeView>
#include <algorithm>
#include <memory>

#include "DirItemMetaType.h"
#include "SavePointFileThread.h"
#include "TreeItems.h"
#include "WindowDialogs.h"

const char* const BackupSetTreeController::kOtherFilesText = "Not part of a backup";

namespace {

// Drawn on the rows of what a chain is missing and on every cell of a point that is not
// Complete().
const QColor kMissingColour(0xc0, 0x00, 0x00);

QString local(const std::string& text)
{
    // The string's bytes are decoded as local 8-bit text, and the explicit length keeps embedded
    // zero bytes.
    return QString::fromLocal8Bit(text.data(), int(text.size()));
}

QStandardItem* makeItem(const QString& text, BackupSetTreeController::RowKind kind)
{
    // Every item is read-only and tagged with its RowKind, which pointOf() and fitColumns() read
    // back.
    auto* item = new QStandardItem(text);
    item->setEditable(false);
    item->setData(int(kind), BackupSetTreeController::kRowKindRole);
    return item;
}

// A row of one text across every column: chains, what is missing, files of no backup.
// A text wider than the pane is read whole in its tip.
void appendSpanned(QTreeView* view, QStandardItem* parent, QStandardItem* item)
{
    if (item->toolTip().isEmpty())
        item->setToolTip(item->text());
    parent->appendRow(item);
    // The span is set after appendRow because item->row() and the parent's index only exist once
    // the item is in the model.
    view->setFirstColumnSpanned(item->row(), parent->index(), true);
}

} // namespace

BackupSetTreeController::BackupSetTreeController(const WindowContext& context, QObject* parent)
    : QObject(parent), context_(context)
{
    model_ = new QStandardItemModel(this);
    // The view has no parent widget here; only the model is owned by this controller.
    view_ = new QTreeView();
    view_->setObjectName(QStringLiteral("RestorePointTree"));
    view_->setModel(model_);
    view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view_->setSelectionMode(QAbstractItemView::SingleSelection);
    view_->setFrameShape(QFrame::Panel);
    view_->header()->setStretchLastSection(false);
    view_->setContextMenuPolicy(Qt::CustomContextMenu);
    // clear() gives the empty model its four header labels before any folder is read.
    clear();
    connect(view_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &BackupSetTreeController::currentRowChanged);
    connect(view_, &QTreeView::doubleClicked, this, &BackupSetTreeController::OpenItem);
    connect(view_, &QTreeView::customContextMenuRequested, this, &BackupSetTreeController::showContextMenu);
    // The filter is what lets Enter open the current row, in eventFilter().
    view_->installEventFilter(this);
}

// Enter opens the current row as a double click does.
bool BackupSetTreeController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == view_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            OpenItem(view_->currentIndex());
            // Returning true consumes the key, so the view does not also handle Enter itself.
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

bool BackupSetTreeController::pointOf(const QModelIndex& index, const orvane::PointChain*& chain,
                                      const orvane::RestorePoint*& point) const
{
    // Kinds and indexes are read from the row's first column, so a click in any column resolves to
    // the same point.
    const QModelIndex first = index.sibling(index.row(), 0);
    const int kind = first.data(kRowKindRole).toInt();
    if (!set_ || !first.isValid() || (kind != PointRow && kind != PointFileRow))
        return false;
    // The chain and point indexes stored in the row by pointRow() or addMachineFiles() pick the
    // objects out of the shown set.
    chain = &set_->Chains()[size_t(first.data(kChainRole).toInt())];
    point = &chain->points[size_t(first.data(kPointRole).toInt())];
    return true;
}

void BackupSetTreeController::clear()
{
    model_->clear();
    model_->setHorizontalHeaderLabels({QStringLiteral("Point"), QStringLiteral("Type"),
                                       QStringLiteral("Time (UTC)"), QStringLiteral("File")});
    // Clearing pending_ as well makes any read still running drop its result, because its set no
    // longer matches in the SetRead handler.
    set_.reset();
    pending_.reset();
    files_.reset();
    folder_.clear();
    emit NoPointChosen();
}

void BackupSetTreeController::open(const QString& folder)
{
    clear();
    // Each open builds a fresh set, so the pointer comparison in SetRead tells this read apart
    // from every earlier one.
    auto set = std::make_shared<orvane::BackupSet>(context_.storage.WorkRoot());
    pending_ = set;
    auto files = std::make_shared<OpenBackupSetThread::MachineFiles>();
    auto* worker = new OpenBackupSetThread(set, files, folder);
    connect(worker, &OpenBackupSetThread::UpdateData, this, [this](QString text) { context_.log(text); });
    connect(worker, &OpenBackupSetThread::SetRead, this, [this, set, files, folder](QString error) {
        // The tree was emptied, or another folder asked for, while this one was read.
        if (set != pending_)
            return;
        pending_.reset();
        if (!error.isEmpty()) {
            context_.log(QStringLiteral("Cannot read the backup folder %1: %2").arg(folder, error));
            return;
        }
        // The set, its file listings and the folder are adopted together, only after a read that
        // succeeded.
        set_ = set;
        files_ = files;
        folder_ = folder;
        showSet();
    });
    context_.start(worker);
}

void BackupSetTreeController::showSet()
{
    const std::vector<orvane::PointChain>& chains = set_->Chains();
    for (size_t i = 0; i < chains.size(); ++i)
        addChain(int(i), chains[i]);
    addOtherFiles();
    // The chains and the files of no backup open; each point's files wait for the user.
    for (int row = 0; row < model_->rowCount(); ++row)
        view_->expand(model_->index(row, 0));
    // The columns are fitted after the rows exist, because the widths come from the point rows'
    // texts.
    fitColumns();
}

// The chain rows and the files' rows span every column: the widths are those
// of the headers and the point rows, so the file names are never cut.
void BackupSetTreeController::fitColumns()
{
    const QFontMetrics metrics(view_->font());
    constexpr int kPadding = 16;
    // Each column starts at its header's size hint, so a header is never narrower than its label.
    int widths[ColumnCount];
    for (int column = 0; column < ColumnCount; ++column)
        widths[column] = view_->header()->sectionSizeHint(column);
    for (int chain = 0; chain < model_->rowCount(); ++chain) {
        const QModelIndex parent = model_->index(chain, 0);
        for (int row = 0; row < model_->rowCount(parent); ++row) {
            if (model_->index(row, 0, parent).data(kRowKindRole).toInt() != PointRow)
                continue;
            for (int column = 0; column < ColumnCount; ++column) {
                // A point's number sits below its chain's row and beside its own expand arrow.
                const int indent = column == PointColumn ? 2 * view_->indentation() : 0;
                const QString text = model_->index(row, column, parent).data().toString();
                widths[column] = std::max(widths[column], indent + metrics.horizontalAdvance(text) + kPadding);
            }
        }
    }
    // The frame on both sides and a vertical scroll bar are added, so the reported width fits the
    // whole tree.
    int width = 2 * view_->frameWidth() + view_->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    for (int column = 0; column < ColumnCount; ++column) {
        view_->setColumnWidth(column, widths[column]);
        width += widths[column];
    }
    emit ColumnsFitted(width);
}

void BackupSetTreeController::addChain(int number, const orvane::PointChain& chain)
{
    QString title = QStringLiteral("Chain %1: job \"%2\", machine %3")
                        .arg(number + 1)
                        .arg(local(chain.jobName), local(chain.machineName));
    if (!chain.operatingSystem.empty())
        title += QStringLiteral(" (%1)").arg(local(chain.operatingSystem));
    QStandardItem* chainItem = makeItem(title, ChainRow);
    appendSpanned(view_, model_->invisibleRootItem(), chainItem);
    for (const std::string& note : chain.notes) {
        QStandardItem* missing = makeItem(QStringLiteral("missing: ") + local(note), MissingRow);
        missing->setForeground(QBrush(kMissingColour));
        appendSpanned(view_, chainItem, missing);
    }
    // This walks the chain's points from last to first, so the last point in the list is the top
    // row; an empty list runs zero times.
    for (size_t point = chain.points.size(); point-- > 0;) {
        const QList<QStandardItem*> row = pointRow(number, int(point));
        chainItem->appendRow(row);
        addMachineFiles(row.first(), number, int(point));
    }
}

void BackupSetTreeController::addMachineFiles(QStandardItem* pointItem, int chain, int point)
{
    // Listings are keyed by the point's entry index; a point without a listing gets no file rows.
    const auto listing = files_->find(set_->Chains()[size_t(chain)].points[size_t(point)].entry);
    if (listing == files_->end())
        return;
    for (const orvane::DirItemRecord& record : listing->second.items) {
        QStandardItem* item = orvane::app::MakeTreeItem(record, orvane::app::FolderItem);
        item->setEditable(false);
        // File rows carry the same chain and point roles as their point row, so choosing a file
        // row also chooses its point.
        item->setData(int(PointFileRow), kRowKindRole);
        item->setData(chain, kChainRole);
        item->setData(point, kPointRole);
        appendSpanned(view_, pointItem, item);
    }
}

QList<QStandardItem*> BackupSetTreeController::pointRow(int chain, int point) const
{
    const orvane::RestorePoint& restorePoint = set_->Chains()[size_t(chain)].points[size_t(point)];
    const orvane::BackupSetEntry& entry = set_->Entries()[restorePoint.entry];
    const QString type = local(entry.summary.PointTypeText());
    QList<QStandardItem*> row = {makeItem(QString::number(restorePoint.number), PointRow), makeItem(type, PointRow),
                                 makeItem(local(restorePoint.createdUtc), PointRow), makeItem(local(entry.name), PointRow)};
    // The tip lists the names of the entries the point needs, then one line for each missing part;
    // with no needs it reads just "Needs: ".
    QStringList needs;
    for (size_t file : restorePoint.needs)
        needs << local(set_->Entries()[file].name);
    QString tip = QStringLiteral("Needs: ") + needs.join(QStringLiteral(", "));
    for (const std::string& missing : restorePoint.missing)
        tip += QStringLiteral("\nmissing: ") + local(missing);
    for (QStandardItem* item : row) {
        item->setData(chain, kChainRole);
        item->setData(point, kPointRole);
        item->setToolTip(tip);
        // Each of the four cells gets the same roles, tip and colour, so every column of an
        // incomplete point shows as incomplete.
        if (!restorePoint.Complete())
            item->setForeground(QBrush(kMissingColour));
    }
    return row;
}

void BackupSetTreeController::addOtherFiles()
{
    QStandardItem* others = nullptr;
    for (const orvane::BackupSetEntry& entry : set_->Entries()) {
        // Entries with a summary belong to chains; only the others are listed here, each with its
        // problem.
        if (entry.hasSummary)
            continue;
        // The parent row is created on the first such entry, so a folder where every entry has a
        // summary shows no such row.
        if (!others) {
            others = makeItem(QString::fromLatin1(kOtherFilesText), OtherFilesRow);
            appendSpanned(view_, model_->invisibleRootItem(), others);
        }
        QStandardItem* file = makeItem(local(entry.name) + QStringLiteral(": ") + local(entry.problem), OtherFileRow);
        file->setToolTip(local(entry.path) + QStringLiteral(": ") + local(entry.problem));
        appendSpanned(view_, others, file);
    }
}

void BackupSetTreeController::currentRowChanged()
{
    const orvane::PointChain* chain = nullptr;
    const orvane::RestorePoint* point = nullptr;
    if (!pointOf(view_->currentIndex(), chain, point)) {
        emit NoPointChosen();
        return;
    }
    // The references point into set_, which stays in place until clear() or a later read replaces
    // it.
    emit PointChosen(*set_, *chain, *point);
}

bool BackupSetTreeController::pointFileOf(const QModelIndex& index, const orvane::RestorePoint*& point,
                                          orvane::DirItemRecord& record) const
{
    if (!set_ || !index.isValid() || index.data(kRowKindRole).toInt() != PointFileRow)
        return false;
    // The record is decoded from the first column's item; a row whose item holds none yields
    // false.
    const QModelIndex first = index.sibling(index.row(), 0);
    if (!orvane::app::DirItemOf(model_->itemFromIndex(first), record))
        return false;
    const auto chain = size_t(first.data(kChainRole).toInt());
    const auto number = size_t(first.data(kPointRole).toInt());
    // Out-of-range indexes give false instead of a pointer past the set's vectors.
    if (chain >= set_->Chains().size() || number >= set_->Chains()[chain].points.size())
        return false;
    point = &set_->Chains()[chain].points[number];
    return true;
}

void BackupSetTreeController::OpenItem(const QModelIndex& index)
{
    const orvane::RestorePoint* point = nullptr;
    orvane::DirItemRecord record;
    if (!pointFileOf(index, point, record))
        return;
    namespace itemType = orvane::format::directory;
    // Only the two stored-file record types open; any other file row is ignored.
    if (record.type() != itemType::kTypeStoredFile && record.type() != itemType::kTypeStoredFile5)
        return;
    // The chain's block lists are read for the explorer: never under another task.
    if (context_.refuseWhileTaskRuns())
        return;
    const orvane::BackupStorage* own = set_->Storage(point->entry);
    // Only the first stored-file type smaller than one block of its storage is turned away; with
    // no storage for the entry, the check is skipped.
    if (record.type() == itemType::kTypeStoredFile && own && record.size() < own->GetBlockSize()) {
        context_.dialogs().inform(context_.window, QMessageBox::Information, QStringLiteral("Unsupported File"),
                                  QStringLiteral("This Version does support only sparse files."));
        return;
    }
    // Passing the shared set keeps it alive for the explorer even after the tree is cleared or
    // shows another folder.
    emit OpenStoredDisk(set_, point, record);
}

// A point's row offers "Mount…"; a stored file of a point "Save Stored File…" as well.
QMenu* BackupSetTreeController::makeContextMenu(const QModelIndex& index)
{
    const orvane::PointChain* chain = nullptr;
    const orvane::RestorePoint* point = nullptr;
    // Rows that are not points or point files (chains, missing parts, unrelated files) get no
    // menu.
    if (!pointOf(index, chain, point))
        return nullptr;
    const orvane::RestorePoint* filePoint = nullptr;
    orvane::DirItemRecord record;
    // A persistent index follows the row if the model changes before the menu's action runs.
    const QPersistentModelIndex target(index);
    QMenu* menu = pointFileOf(index, filePoint, record) && record.isStoredFile()
                      ? context_.saveStoredFileMenu([this, target] { SaveStoredFile(target); })
                      : new QMenu(context_.window);
    // The set stays while the menu is open: the tree is not read again under it.
    const std::shared_ptr<orvane::BackupSet> set = set_;
    connect(menu->addAction(QStringLiteral("Mount\u2026")), &QAction::triggered, this,
            [this, set, chain, point] { emit MountPointRequested(*set, *chain, *point); });
    return menu;
}

void BackupSetTreeController::showContextMenu(const QPoint& position)
{
    WindowContext::showMenu(makeContextMenu(view_->indexAt(position)), view_, position);
}

// The QPointer becomes null once the worker object is deleted, so a deleted worker counts as not
// saving.
bool BackupSetTreeController::isSavingStoredFile() const
{
    return saveWorker_ && !saveWorker_->isFinished();
}

// The save reads the chain's files: it must not start under another task.
bool BackupSetTreeController::refuseWhileTaskRuns()
{
    return context_.refuseWhileTaskRuns(isSavingStoredFile());
}

// No save writes over a file the point reads.
bool BackupSetTreeController::refuseAsOutput(const orvane::RestorePoint& point, const QString& name)
{
    // The chosen name is compared in local 8-bit form, the encoding the set's paths use elsewhere
    // in this file.
    if (!set_->Reads(point, name.toLocal8Bit().toStdString()))
        return false;
    context_.log(QStringLiteral("Dump refused: ") + name + QStringLiteral(" is a file of the restore point."));
    return true;
}

void BackupSetTreeController::SaveStoredFile(const QModelIndex& index)
{
    const orvane::RestorePoint* point = nullptr;
    orvane::DirItemRecord record;
    if (!pointFileOf(index, point, record) || !record.isStoredFile() || refuseWhileTaskRuns())
        return;
    const std::string storedName = record.name();
    // The suggested name is the stored file's name decoded as UTF-8.
    const QString name = context_.dialogs().saveFileAs(context_.window, QStringLiteral("Select Output File"),
                                                       QString::fromUtf8(storedName.data(), int(storedName.size())));
    // The dialog ran an event loop: a task may have started, or the set gone, meanwhile.
    if (name.isEmpty() || !pointFileOf(index, point, record) || refuseWhileTaskRuns() || refuseAsOutput(*point, name))
        return;
    SavePointFileThread::Target target;
    target.set = set_;
    target.point = point;
    // The path inside the backup comes from the stored name, not from the output name the user
    // picked.
    target.path = set_->MachineFilePath(*point, storedName);
    target.setName = folder_.toLocal8Bit().toStdString();
    target.output = name.toLocal8Bit();
    auto* worker = new SavePointFileThread(std::move(target));
    connect(worker, &SavePointFileThread::UpdateLog, this, [this](QString text) { context_.log(text); });
    // The worker is recorded before it starts, so isSavingStoredFile() is already true when the
    // next request arrives.
    saveWorker_ = worker;
    context_.start(worker);
}
