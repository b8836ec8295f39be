#include "BackupSetTreeController.h"

#include <QBrush>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMenu>
#include <QStandardItemModel>
#include <QTreeView>
#include <memory>

#include "TreeItems.h"

const char* const BackupSetTreeController::kOtherFilesText = "Not part of a backup";

namespace {

const QColor kMissingColour(0xc0, 0x00, 0x00);

QString local(const std::string& text)
{
    return QString::fromLocal8Bit(text.data(), int(text.size()));
}

QStandardItem* makeItem(const QString& text, BackupSetTreeController::RowKind kind)
{
    auto* item = new QStandardItem(text);
    item->setEditable(false);
    item->setData(int(kind), BackupSetTreeController::kRowKindRole);
    return item;
}

// A row of one text across every column: chains, what is missing, files of no backup.
void appendSpanned(QTreeView* view, QStandardItem* parent, QStandardItem* item)
{
    parent->appendRow(item);
    view->setFirstColumnSpanned(item->row(), parent->index(), true);
}

} // namespace

BackupSetTreeController::BackupSetTreeController(const WindowContext& context, QObject* parent)
    : QObject(parent), context_(context)
{
    model_ = new QStandardItemModel(this);
    view_ = new QTreeView();
    view_->setObjectName(QStringLiteral("RestorePointTree"));
    view_->setModel(model_);
    view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view_->setSelectionMode(QAbstractItemView::SingleSelection);
    view_->setFrameShape(QFrame::Panel);
    view_->header()->setStretchLastSection(false);
    view_->setContextMenuPolicy(Qt::CustomContextMenu);
    clear();
    connect(view_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &BackupSetTreeController::currentRowChanged);
    connect(view_, &QTreeView::customContextMenuRequested, this, [this](const QPoint& position) {
        std::unique_ptr<QMenu> menu(makeContextMenu(view_->indexAt(position)));
        if (menu)
            menu->exec(view_->viewport()->mapToGlobal(position));
    });
}

QMenu* BackupSetTreeController::makeContextMenu(const QModelIndex& index)
{
    const orvane::PointChain* chain = nullptr;
    const orvane::RestorePoint* point = nullptr;
    if (!pointOf(index, chain, point))
        return nullptr;
    auto* menu = new QMenu(context_.window);
    // The set stays while the menu is open: the tree is not read again under it.
    const std::shared_ptr<orvane::BackupSet> set = set_;
    connect(menu->addAction(QStringLiteral("Mount\u2026")), &QAction::triggered, this,
            [this, set, chain, point] { emit MountPointRequested(*set, *chain, *point); });
    return menu;
}

bool BackupSetTreeController::pointOf(const QModelIndex& index, const orvane::PointChain*& chain,
                                      const orvane::RestorePoint*& point) const
{
    const QModelIndex first = index.sibling(index.row(), 0);
    const int kind = first.data(kRowKindRole).toInt();
    if (!set_ || !first.isValid() || (kind != PointRow && kind != PointFileRow))
        return false;
    chain = &set_->Chains()[size_t(first.data(kChainRole).toInt())];
    point = &chain->points[size_t(first.data(kPointRole).toInt())];
    return true;
}

void BackupSetTreeController::clear()
{
    model_->clear();
    model_->setHorizontalHeaderLabels({QStringLiteral("Point"), QStringLiteral("Type"),
                                       QStringLiteral("Time (UTC)"), QStringLiteral("File")});
    set_.reset();
    pending_.reset();
    files_.reset();
    emit NoPointChosen();
}

void BackupSetTreeController::open(const QString& folder)
{
    clear();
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
        set_ = set;
        files_ = files;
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
    for (int column = 0; column < ColumnCount; ++column)
        view_->resizeColumnToContents(column);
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
    for (size_t point = chain.points.size(); point-- > 0;) {
        const QList<QStandardItem*> row = pointRow(number, int(point));
        chainItem->appendRow(row);
        addMachineFiles(row.first(), number, int(point));
    }
}

void BackupSetTreeController::addMachineFiles(QStandardItem* pointItem, int chain, int point)
{
    const auto listing = files_->find(set_->Chains()[size_t(chain)].points[size_t(point)].entry);
    if (listing == files_->end())
        return;
    for (const orvane::DirItemRecord& record : listing->second.items) {
        QStandardItem* item = orvane::app::MakeTreeItem(record, orvane::app::FolderItem);
        item->setEditable(false);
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
    QString type = local(entry.summary.PointTypeWord());
    if (entry.summary.partialIncrement)
        type += QStringLiteral(" (partial)");
    QList<QStandardItem*> row = {makeItem(QString::number(restorePoint.number), PointRow), makeItem(type, PointRow),
                                 makeItem(local(restorePoint.createdUtc), PointRow), makeItem(local(entry.name), PointRow)};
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
        if (!restorePoint.Complete())
            item->setForeground(QBrush(kMissingColour));
    }
    return row;
}

void BackupSetTreeController::addOtherFiles()
{
    QStandardItem* others = nullptr;
    for (const orvane::BackupSetEntry& entry : set_->Entries()) {
        if (entry.hasSummary)
            continue;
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
    emit PointChosen(*set_, *chain, *point);
}
