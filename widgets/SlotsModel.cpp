#include "SlotsModel.h"

#include <QBrush>
#include <QColor>
#include <QIcon>

namespace {

const char* const kHeaders[] = {"Slot", "Offset", "Backup Offset", "Slot Size", "CRC", "CRC", "Status", "Status"};
constexpr int kColumns = 8;

QString hex32(uint32_t value)
{
    return QStringLiteral("0x") + QString::number(value, 16).toUpper().rightJustified(8, QLatin1Char('0'));
}

} // namespace

SlotsModel::SlotsModel(QObject* parent) : QAbstractTableModel(parent) {}

void SlotsModel::setRecords(std::vector<orvane::BankRecord> records)
{
    beginResetModel();
    records_ = std::move(records);
    endResetModel();
}

int SlotsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(records_.size());
}

int SlotsModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : kColumns;
}

QVariant SlotsModel::displayText(const orvane::BankRecord& r, int row, int column) const
{
    switch (column) {
    case 0: return QString::number(row);
    case 1: return QString::number(r.primaryOffset);
    case 2: return QString::number(r.secondaryOffset);
    case 3: return QString::number(r.primarySize);
    case 4: return hex32(r.primaryChecksum);
    case 5: return hex32(r.secondaryChecksum);
    // Check results read as unsigned 32-bit values: -11 shows as 4294967285.
    case 6: return QString::number(uint32_t(r.primaryStatus));
    case 7: return QString::number(uint32_t(r.secondaryStatus));
    }
    return {};
}

QVariant SlotsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || size_t(index.row()) >= records_.size())
        return {};
    const orvane::BankRecord& r = records_[size_t(index.row())];
    const bool primaryBad = r.primaryStatus != 0;
    const bool secondaryBad = r.secondaryStatus != 0;
    switch (role) {
    case Qt::DisplayRole:
        return displayText(r, index.row(), index.column());
    case Qt::DecorationRole:
        if (index.column() != 0 || primaryBad != secondaryBad)
            return {};
    {
        static const QIcon good(QStringLiteral(":icons/check_good.png"));
        static const QIcon bad(QStringLiteral(":icons/check_bad.png"));
        return primaryBad ? bad : good;
    }
    case Qt::BackgroundRole:
        if (primaryBad && secondaryBad)
            return QBrush(QColor(255, 229, 229, 250));
        return {};
    }
    return {};
}

QVariant SlotsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= kColumns)
        return {};
    return QString::fromLatin1(kHeaders[section]);
}

Qt::ItemFlags SlotsModel::flags(const QModelIndex& index) const
{
    return index.isValid() ? Qt::ItemIsSelectable | Qt::ItemIsEnabled : Qt::NoItemFlags;
}
