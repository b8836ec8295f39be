/*
 * Shows a shared block record list as a six-column table, one row per record, reading each record
 * from the list whenever a view asks for data. rows_ caps how many of the list's records appear,
 * and list_ is kept non-null by replacing a missing list with an empty one. setBlockList swaps the
 * list inside a model reset, so views drop their indexes before the rows change. Cell text,
 * background and the compression tooltip are chosen per column from the record's fields; header
 * text and tips come from two string tables indexed by column.
 */
#include "FileAllocationModel.h"

#include <QBrush>
#include <QColor>
#include <algorithm>
#include <climits>

#include "CompressionCounts.h"
#include "ContainerFormat.h"

namespace {

// Both tables are indexed by the Column enum, so their order must follow it; each holds six
// entries, matching ColumnCount.
const char* const kHeaders[] = {"First Sector", "Status", "Offset", "Compression", "Source Size", "Block Hash"};
const char* const kHeaderTips[] = {
    "The disk sector the block starts at",
    "stored: the blockstore holds the block; sparse: the backup stores it as zeros; "
    "not in the blockstore: the list names a block the blockstore does not hold",
    "Where the block's stored bytes lie in the container",
    "How the block is stored (its code in the cell's tooltip)",
    "The bytes of the file the block holds once unpacked",
    "The MD5 of the block's data"};

bool isZeroHash(const orvane::BlockRecord::Hash& hash)
{
    return std::all_of(hash.begin(), hash.end(), [](uint8_t b) { return b == 0; });
}

QString statusText(const orvane::BlockRecord& record)
{
    // A record the blockstore holds counts as stored whatever its index or hash.
    if (record.found() != 0)
        return QStringLiteral("stored");
    // A record not held counts as sparse when it has no blockstore index or its hash is all zero
    // bytes; otherwise it is reported as missing.
    if (record.blockstoreIndex() == orvane::kNoData || isZeroHash(record.hash()))
        return QStringLiteral("sparse");
    return QStringLiteral("not in the blockstore");
}

} // namespace

FileAllocationModel::FileAllocationModel(QObject* parent)
    : QAbstractTableModel(parent), list_(std::make_shared<orvane::BlockRecordList>())
{
}

void FileAllocationModel::setBlockList(std::shared_ptr<const orvane::BlockRecordList> list, quint64 count,
                                       quint32 sectorsPerBlock)
{
    beginResetModel();
    // A null list becomes an empty one, keeping list_ non-null.
    list_ = list ? std::move(list) : std::make_shared<orvane::BlockRecordList>();
    // rows_ never exceeds the list: a count of 500 over a 300-record list gives 300 rows.
    rows_ = std::min<quint64>(count, list_->Count());
    sectorsPerBlock_ = sectorsPerBlock;
    endResetModel();
}

quint64 FileAllocationModel::blockNumberAt(quint64 row) const
{
    // Past the list's end the row itself serves as the number.
    if (row >= list_->Count())
        return row;
    const orvane::BlockRecord& record = list_->at(row);
    // A numbered record carries its own number; any other record is numbered by its row.
    return record.isNumbered() ? record.blockNumber() : row;
}

quint64 FileAllocationModel::shownOffset(const orvane::BlockRecord& record)
{
    // An offset with all bits set shows as 0.
    return record.offset() == ~uint64_t(0) ? 0 : record.offset();
}

int FileAllocationModel::rowCount(const QModelIndex& parent) const
{
    // Only the root has rows, and the count is capped at INT_MAX because Qt's row numbers are
    // ints.
    return parent.isValid() ? 0 : int(std::min<quint64>(rows_, quint64(INT_MAX)));
}

int FileAllocationModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant FileAllocationModel::displayText(quint64 row, const orvane::BlockRecord& record, int column) const
{
    const quint64 offset = shownOffset(record);
    switch (column) {
    // Row 3 with 2048 sectors per block starts at sector 6144.
    case BlockColumn: return QString::number(blockNumberAt(row) * sectorsPerBlock_);
    case StatusColumn: return statusText(record);
    case OffsetColumn: return QString::number(offset);
    case CompressionColumn:
        // Only records the blockstore holds show a compression name.
        return record.found() != 0 ? QString::fromStdString(orvane::CompressionCounts::KindName(record.compression()))
                                   : QString();
    case SourceSizeColumn: return QString::number(record.sourceSize());
    case HashColumn: {
        // The hash stays blank when the shown offset is 0, which includes records with no
        // location.
        if (offset == 0)
            return QString();
        const auto hash = record.hash();
        // Two uppercase hex digits per hash byte.
        return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(hash.data()), int(hash.size())).toHex().toUpper());
    }
    }
    return {};
}

QVariant FileAllocationModel::background(const orvane::BlockRecord& record, int column) const
{
    // The block and source size columns are tinted on every row; other cells are tinted only when
    // the record's raw offset is 0.
    if (column == BlockColumn)
        return QBrush(QColor(0, 229, 100, 50));
    if (column == SourceSizeColumn)
        return QBrush(QColor(245, 245, 245, 250));
    if (record.offset() == 0)
        return QBrush(QColor(0, 229, 0, 20));
    return {};
}

QVariant FileAllocationModel::data(const QModelIndex& index, int role) const
{
    // Rows beyond rows_ yield nothing, even if the list holds more records.
    if (!index.isValid() || index.row() < 0 || quint64(index.row()) >= rows_)
        return {};
    const quint64 row = quint64(index.row());
    const orvane::BlockRecord& record = list_->at(row);
    switch (role) {
    case Qt::DisplayRole:
        return displayText(row, record, index.column());
    case Qt::TextAlignmentRole:
        return int(Qt::AlignLeft | Qt::AlignVCenter);
    case Qt::BackgroundRole:
        return background(record, index.column());
    case Qt::ToolTipRole:
        // The tooltip gives the raw compression code behind the name shown in the cell.
        if (index.column() == CompressionColumn && record.found() != 0)
            return QStringLiteral("Compression kind %1").arg(record.compression());
        return {};
    }
    return {};
}

QVariant FileAllocationModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Only horizontal sections within the six columns have header data.
    if (orientation != Qt::Horizontal || section < 0 || section >= ColumnCount)
        return {};
    if (role == Qt::ToolTipRole)
        return QString::fromLatin1(kHeaderTips[section]);
    return role == Qt::DisplayRole ? QString::fromLatin1(kHeaders[section]) : QVariant();
}

Qt::ItemFlags FileAllocationModel::flags(const QModelIndex& index) const
{
    // The root index reports only enabled; real cells keep the base class flags.
    return index.isValid() ? QAbstractTableModel::flags(index) : Qt::ItemIsEnabled;
}
