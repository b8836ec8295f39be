/*
 * Shows bank records as a table with one row per record and eight fixed columns, setting the
 * primary slot's copy against the backup's. setRecords replaces the records behind a model reset.
 * data picks its answer by role: text from displayText and checkText, raw check codes under
 * UserRole, a status icon when both sides agree, and a pink row when both fail.
 */
#include "SlotsModel.h"

#include <QBrush>
#include <QColor>
#include <QIcon>

namespace {

// Each copy of a bank is named by the slot it comes from: primary (the current
// slot) or backup (the other one).
const char* const kHeaders[] = {"Bank", "Primary Offset", "Backup Offset", "Bank Size",
                                "Primary CRC", "Backup CRC", "Primary Status", "Backup Status"};
// Must equal the number of header names, since headerData indexes that table by any section below
// this count.
constexpr int kColumns = 8;

QString hex32(uint32_t value)
{
    // Example: 0x1a2b becomes "0x00001A2B", always eight upper-case digits.
    return QStringLiteral("0x") + QString::number(value, 16).toUpper().rightJustified(8, QLatin1Char('0'));
}

} // namespace

// A check result as a word with the engine's code beside it: "OK", "Failed (-11)".
// A side with neither offset nor size lists no copy of the bank at all.
QString SlotsModel::checkText(orvane::ChecksumMatch status, uint64_t offset, uint32_t size)
{
    // A match reads OK whatever the offset and size are.
    if (status == orvane::ChecksumMatch::Matches)
        return QStringLiteral("OK");
    // Example: status code -11 with offset 0 and size 0 gives "Missing (-11)".
    const QString word = offset == 0 && size == 0 ? QStringLiteral("Missing") : QStringLiteral("Failed");
    return QStringLiteral("%1 (%2)").arg(word).arg(int(status));
}

SlotsModel::SlotsModel(QObject* parent) : QAbstractTableModel(parent) {}

void SlotsModel::setRecords(std::vector<orvane::BankRecord> records)
{
    beginResetModel();
    // The vector is taken by value and moved in, so there is no second copy.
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
    // The bank number is the row's position in the list, not a field of the record.
    case 0: return QString::number(row);
    case 1: return QString::number(r.primaryOffset);
    case 2: return QString::number(r.secondaryOffset);
    // The size column shows only the primary size; the backup size is used only to pick its status
    // word.
    case 3: return QString::number(r.primarySize);
    case 4: return hex32(r.primaryChecksum);
    case 5: return hex32(r.secondaryChecksum);
    case 6: return checkText(r.primaryStatus, r.primaryOffset, r.primarySize);
    case 7: return checkText(r.secondaryStatus, r.secondaryOffset, r.secondarySize);
    }
    return {};
}

QVariant SlotsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || size_t(index.row()) >= records_.size())
        return {};
    const orvane::BankRecord& r = records_[size_t(index.row())];
    // Any status other than Matches counts as bad.
    const bool primaryBad = r.primaryStatus != orvane::ChecksumMatch::Matches;
    const bool secondaryBad = r.secondaryStatus != orvane::ChecksumMatch::Matches;
    switch (role) {
    case Qt::DisplayRole:
        return displayText(r, index.row(), index.column());
    case Qt::TextAlignmentRole:
        // The columns for bank, offsets and size hold numbers and are right-aligned.
        return index.column() <= 3 ? int(Qt::AlignRight | Qt::AlignVCenter) : int(Qt::AlignLeft | Qt::AlignVCenter);
    case Qt::UserRole:
        // The raw check results, for callers that compare codes rather than words.
        if (index.column() == 6)
            return int(r.primaryStatus);
        if (index.column() == 7)
            return int(r.secondaryStatus);
        return {};
    case Qt::ToolTipRole:
        if (index.column() == 6 || index.column() == 7)
            return QStringLiteral("CRC-32C of the bank against the checksum its slot records");
        return {};
    case Qt::DecorationRole:
        // No icon for mixed results; when both sides agree, control falls into the block below,
        // which picks good or bad.
        if (index.column() != 0 || primaryBad != secondaryBad)
            return {};
    {
        static const QIcon good(QStringLiteral(":icons/check_good.png"));
        static const QIcon bad(QStringLiteral(":icons/check_bad.png"));
        return primaryBad ? bad : good;
    }
    case Qt::BackgroundRole:
        // A row is tinted only when neither copy checks out.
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
    // Rows can be selected but not edited.
    return index.isValid() ? Qt::ItemIsSelectable | Qt::ItemIsEnabled : Qt::NoItemFlags;
}
