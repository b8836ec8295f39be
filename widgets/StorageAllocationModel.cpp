#include "StorageAllocationModel.h"

#include <QBrush>
#include <QColor>
#include <QIcon>
#include <climits>

namespace {

const char* const kHeaders[] = {"Offset", "Allocated", "Source Size", "Compressed", "Dedup", "Usage", "Compression", "Hash"};
constexpr int kColumns = 8;

} // namespace

StorageAllocationModel::StorageAllocationModel(QObject* parent)
    : QAbstractTableModel(parent), records_(std::make_shared<orvane::BlockRecordList>())
{
}

void StorageAllocationModel::setRecords(std::shared_ptr<const orvane::BlockRecordList> records, quint64 count)
{
    beginResetModel();
    records_ = records ? std::move(records) : std::make_shared<orvane::BlockRecordList>();
    count_ = count;
    endResetModel();
}

int StorageAllocationModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid())
        return 0;
    // A view counts rows in int: a larger blockstore shows its first INT_MAX rows.
    return int(std::min<uint64_t>(records_->Count(), uint64_t(INT_MAX)));
}

int StorageAllocationModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : kColumns;
}

QString StorageAllocationModel::hashText(const orvane::BlockRecord& record)
{
    const auto hash = record.hash();
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(hash.data()), int(hash.size())).toHex().toUpper());
}

QVariant StorageAllocationModel::displayText(const orvane::BlockRecord& r, int column)
{
    switch (column) {
    case 0: return QString::number(r.offset());
    case 1: return QString::number(r.allocatedSize());
    case 2: return QString::number(r.sourceSize());
    case 3: return QString::number(r.compressedSize());
    case 4: return QString::number(r.dedup());
    case 5: return QString::number(r.usage());
    case 6: return QString::number(r.compression());
    case 7: return hashText(r);
    }
    return {};
}

QVariant StorageAllocationModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || uint64_t(index.row()) >= records_->Count())
        return {};
    const orvane::BlockRecord& r = records_->at(uint64_t(index.row()));
    switch (role) {
    case Qt::DisplayRole:
        return displayText(r, index.column());
    case Qt::DecorationRole: {
        static const QIcon rowIcon(QStringLiteral(":res/invisible.png"));
        return index.column() == 0 ? QVariant(rowIcon) : QVariant();
    }
    case Qt::ToolTipRole:
        return QStringLiteral("Double Click to Decompress");
    case Qt::BackgroundRole:
        if (index.column() == 0)
            return QBrush(QColor(0, 229, 100, 50));
        if (index.column() == 1)
            return QBrush(QColor(245, 245, 245, 250));
        return {};
    }
    return {};
}

QVariant StorageAllocationModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= kColumns)
        return {};
    return QString::fromLatin1(kHeaders[section]);
}

Qt::ItemFlags StorageAllocationModel::flags(const QModelIndex& index) const
{
    return index.isValid() ? Qt::ItemIsSelectable | Qt::ItemIsEnabled : Qt::NoItemFlags;
}
