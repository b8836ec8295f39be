/*
 * Shows block records as a table, asking the shared BlockRecordRows source for one record on each
 * data call instead of keeping a copy. setRecords wraps an in-memory list and passes it to
 * setRows. setRows swaps the source behind a model reset and puts an empty wrapper in place of
 * null, so rows_ is never null. setHexOffsets switches how offsets are written and signals only
 * the offset column and its header, not a reset.
 */
#include "StorageAllocationModel.h"

#include <QBrush>
#include <QColor>
#include <climits>

#include "CompressionCounts.h"

namespace {

const char* const kHeaders[] = {"Index", "Offset", "Allocated", "Source Size", "Compressed",
                                "Dedup", "Usage", "Compression", "Hash", "State"};
// Fails the build if a column is added without a header name.
static_assert(sizeof kHeaders / sizeof kHeaders[0] == StorageAllocationModel::ColumnCount);

bool isNumberColumn(int column)
{
    // Index through Usage are numbers; Compression, Hash and State are text.
    return column >= StorageAllocationModel::IndexColumn && column < StorageAllocationModel::CompressionColumn;
}

} // namespace

StorageAllocationModel::StorageAllocationModel(QObject* parent)
    : QAbstractTableModel(parent), rows_(std::make_shared<ListedBlockRecords>(nullptr))
{
}

void StorageAllocationModel::setRows(std::shared_ptr<const BlockRecordRows> rows)
{
    beginResetModel();
    // A null source is replaced the same way as at construction.
    rows_ = rows ? std::move(rows) : std::make_shared<ListedBlockRecords>(nullptr);
    endResetModel();
}

void StorageAllocationModel::setRecords(std::shared_ptr<const orvane::BlockRecordList> records)
{
    setRows(std::make_shared<ListedBlockRecords>(std::move(records)));
}

void StorageAllocationModel::setHexOffsets(bool hex)
{
    // An unchanged setting sends no signals.
    if (hex == hexOffsets_)
        return;
    hexOffsets_ = hex;
    // With zero rows, index(rowCount() - 1, ...) would be invalid, so only the header is
    // signalled.
    if (rowCount() > 0)
        emit dataChanged(index(0, OffsetColumn), index(rowCount() - 1, OffsetColumn), {Qt::DisplayRole});
    // The header label switches between "Offset" and "Offset (hex)".
    emit headerDataChanged(Qt::Horizontal, OffsetColumn, OffsetColumn);
}

int StorageAllocationModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid())
        return 0;
    // A view counts rows in int: a larger blockstore shows its first INT_MAX rows.
    return int(std::min<uint64_t>(rows_->Count(), uint64_t(INT_MAX)));
}

int StorageAllocationModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QString StorageAllocationModel::hashText(const orvane::BlockRecord& record)
{
    const auto hash = record.hash();
    // Each hash byte becomes two upper-case hex digits; example: bytes 0xab, 0x01 give "AB01".
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(hash.data()), int(hash.size())).toHex().toUpper());
}

// The words of `orvane-cli blockstore`, so the two can be held side by side.
QString StorageAllocationModel::stateText(const orvane::BlockRecord& record)
{
    return record.isFreed() ? QStringLiteral("free") : QStringLiteral("in use");
}

QString StorageAllocationModel::offsetText(quint64 offset, bool hex)
{
    // Example: 255 gives "0xFF" in hex mode and "255" otherwise; hex has no leading zeros.
    return hex ? QStringLiteral("0x") + QString::number(offset, 16).toUpper() : QString::number(offset);
}

QVariant StorageAllocationModel::displayText(const orvane::BlockRecord& r, int row, int column) const
{
    switch (column) {
    // The index is the view row, which is also the position Get reads the record from.
    case IndexColumn: return QString::number(row);
    case OffsetColumn: return offsetText(r.offset(), hexOffsets_);
    case AllocatedColumn: return QString::number(r.allocatedSize());
    case SourceSizeColumn: return QString::number(r.sourceSize());
    case CompressedColumn: return QString::number(r.compressedSize());
    case DedupColumn: return QString::number(r.dedup());
    case UsageColumn: return QString::number(r.usage());
    case CompressionColumn: return QString::fromStdString(orvane::CompressionCounts::KindName(r.compression()));
    case HashColumn: return hashText(r);
    case StateColumn: return stateText(r);
    }
    return {};
}

QVariant StorageAllocationModel::data(const QModelIndex& index, int role) const
{
    orvane::BlockRecord r;
    // A row that Get cannot read gives an empty value for every role; the record is read again for
    // each role the view asks for.
    if (!index.isValid() || index.row() < 0 || !rows_->Get(uint64_t(index.row()), r))
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return displayText(r, index.row(), index.column());
    case Qt::TextAlignmentRole:
        return isNumberColumn(index.column()) ? int(Qt::AlignRight | Qt::AlignVCenter) : int(Qt::AlignLeft | Qt::AlignVCenter);
    case Qt::ToolTipRole:
        // The compression column shows the raw kind number; every other column gives the
        // double-click hint.
        if (index.column() == CompressionColumn)
            return QStringLiteral("Compression kind %1").arg(r.compression());
        return r.isFreed() ? QStringLiteral("Freed entry: no file uses this block. Double Click to Decompress what it still holds")
                           : QStringLiteral("Double Click to Decompress");
    case Qt::ForegroundRole:
        // A freed entry still shows where its old data lies, but reads as set aside.
        return r.isFreed() ? QVariant(QBrush(QColor(Qt::gray))) : QVariant();
    case Qt::BackgroundRole:
        // Fixed tints mark the offset and allocated columns on every row, freed or not.
        if (index.column() == OffsetColumn)
            return QBrush(QColor(0, 229, 100, 50));
        if (index.column() == AllocatedColumn)
            return QBrush(QColor(245, 245, 245, 250));
        return {};
    }
    return {};
}

QVariant StorageAllocationModel::headerToolTip(int section)
{
    // Only these three columns have header tooltips; the rest get an empty value.
    switch (section) {
    case IndexColumn: return QStringLiteral("The record's number in the blockstore, as orvane-cli block takes it");
    case OffsetColumn: return QStringLiteral("Right-click to switch between decimal and hexadecimal offsets");
    case StateColumn: return QStringLiteral("free: an entry the backup freed; no file uses its block");
    }
    return {};
}

QVariant StorageAllocationModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= ColumnCount)
        return {};
    if (role == Qt::TextAlignmentRole)
        return isNumberColumn(section) ? int(Qt::AlignRight | Qt::AlignVCenter) : int(Qt::AlignLeft | Qt::AlignVCenter);
    if (role == Qt::ToolTipRole)
        return headerToolTip(section);
    if (role != Qt::DisplayRole)
        return {};
    if (section == OffsetColumn && hexOffsets_)
        return QStringLiteral("Offset (hex)");
    return QString::fromLatin1(kHeaders[section]);
}

Qt::ItemFlags StorageAllocationModel::flags(const QModelIndex& index) const
{
    // Rows can be selected but not edited.
    return index.isValid() ? Qt::ItemIsSelectable | Qt::ItemIsEnabled : Qt::NoItemFlags;
}
