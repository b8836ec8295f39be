/*
 * Holds a capped copy of one folder node's entries and answers a Qt view for each cell and role.
 * setRowCount stores a cap that the following setEntries applies and then replaces with the number
 * of entries actually copied. From then on rows_ equals the size of entries_, which data and
 * entryAt rely on when they index. setIncomplete and setSizes change that stored state behind a
 * full model reset, and data reads it again on every paint, so colours, tooltips and sizes follow
 * the latest calls.
 */
#include "FileDisplayModel.h"

#include <QBrush>
#include <QColor>
#include <QDateTime>
#include <QIcon>
#include <QLocale>
#include <algorithm>
#include <climits>

#include "ByteSizeText.h"

namespace {

const char* const kHeaders[] = {"File Name", "File Size", "Created", "Last Edit", "Last Access"};

} // namespace

FileDisplayModel::FileDisplayModel(QObject* parent) : QAbstractTableModel(parent)
{
    entries_.reserve(16);
}

void FileDisplayModel::setRowCount(quint64 count)
{
    // Only records the cap and sends no reset, so the view sees nothing until setEntries runs.
    rows_ = count;
}

void FileDisplayModel::setEntries(const orvane::NodeRecord& node)
{
    beginResetModel();
    // Example: a cap of 100 with a node of 40 entries copies 40; a cap of 10 copies the first 10.
    const size_t count = size_t(std::min<quint64>(rows_, node.entries.size()));
    entries_.assign(node.entries.begin(), node.entries.begin() + ptrdiff_t(count));
    rows_ = count;
    endResetModel();
}

void FileDisplayModel::setIncomplete(const QSet<quint64>& nodes)
{
    beginResetModel();
    // The set can recolour any row, so the whole table is reset.
    incomplete_ = nodes;
    endResetModel();
}

void FileDisplayModel::setSizes(const QHash<quint64, quint64>& sizes)
{
    // An empty map would change nothing, so no reset is sent.
    if (sizes.isEmpty())
        return;
    beginResetModel();
    for (orvane::NodeEntry& entry : entries_) {
        const auto found = sizes.constFind(entry.node);
        // Folders keep their listed size, as do files whose node is not in the map.
        if (!entry.isFolder && found != sizes.constEnd())
            entry.size = found.value();
    }
    endResetModel();
}

bool FileDisplayModel::entryAt(int row, orvane::NodeEntry& out) const
{
    if (row < 0 || quint64(row) >= rows_)
        return false;
    out = entries_[size_t(row)];
    return true;
}

bool FileDisplayModel::isIncomplete(const orvane::NodeEntry& entry) const
{
    // A folder never counts as incomplete, even when its node number is in the set.
    return !entry.isFolder && incomplete_.contains(entry.node);
}

int FileDisplayModel::rowCount(const QModelIndex& parent) const
{
    // Example: 3,000,000,000 stored rows are reported as INT_MAX.
    return parent.isValid() ? 0 : int(std::min<quint64>(rows_, quint64(INT_MAX)));
}

int FileDisplayModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

// The units of the main window's tree.
QString FileDisplayModel::sizeText(quint64 bytes)
{
    return ByteSizeText(bytes);
}

QString FileDisplayModel::timeText(qint64 seconds)
{
    constexpr qint64 kNtfsTimeZero = -11644473600;   // 1601-01-01 in seconds since 1970
    // Only this exact value gives empty text; every other time is read as UTC and shown in local
    // time.
    if (seconds == kNtfsTimeZero)
        return QString();
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC).toLocalTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

QVariant FileDisplayModel::displayText(const orvane::NodeEntry& entry, int column) const
{
    switch (column) {
    // The name is built from its bytes and explicit length, so it needs no terminator.
    case NameColumn: return QString::fromUtf8(entry.name.data(), int(entry.name.size()));
    case SizeColumn: return entry.isFolder ? QString() : sizeText(entry.size);
    case CreatedColumn: return timeText(entry.created);
    case ModifiedColumn: return timeText(entry.modified);
    case AccessedColumn: return timeText(entry.accessed);
    }
    // Any column outside the enum gets an empty value.
    return {};
}

QVariant FileDisplayModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || quint64(index.row()) >= rows_)
        return {};
    const orvane::NodeEntry& entry = entries_[size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        return displayText(entry, index.column());
    case Qt::DecorationRole: {
        if (index.column() != NameColumn)
            return {};
        // Function statics: each icon is loaded on the first request and shared by all later
        // calls.
        static const QIcon folder(QStringLiteral(":icons/symbolfolder.png"));
        static const QIcon file(QStringLiteral(":icons/symbolfile.png"));
        return entry.isFolder ? folder : file;
    }
    case Qt::ToolTipRole:
        // The missing-data note takes precedence over the byte count, in every column.
        if (isIncomplete(entry))
            return QStringLiteral("Part of this file's data lies in blocks this backup does not hold.");
        if (index.column() == SizeColumn && !entry.isFolder)
            return QStringLiteral("%1 bytes").arg(entry.size);
        return {};
    case Qt::ForegroundRole:
        // Incomplete rows get dark red text on a faint red background in every column.
        return isIncomplete(entry) ? QVariant(QBrush(QColor(170, 0, 0))) : QVariant();
    case Qt::BackgroundRole:
        return isIncomplete(entry) ? QVariant(QBrush(QColor(255, 0, 0, 30))) : QVariant();
    case Qt::TextAlignmentRole:
        // Only sizes are right-aligned, so their digits line up.
        return index.column() == SizeColumn ? QVariant(int(Qt::AlignRight | Qt::AlignVCenter)) : QVariant();
    }
    return {};
}

QVariant FileDisplayModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= ColumnCount)
        return {};
    return QString::fromLatin1(kHeaders[section]);
}

// Editable only so that a view lets a name be selected and copied; nothing is stored.
Qt::ItemFlags FileDisplayModel::flags(const QModelIndex& index) const
{
    // An invalid index is enabled but cannot be selected or edited.
    if (!index.isValid())
        return Qt::ItemIsEnabled;
    return QAbstractTableModel::flags(index) | Qt::ItemIsEditable;
}
