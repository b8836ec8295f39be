#pragma once
// The explorer's file table: the entries of the folder last read, one row
// each. Sizes are shown in units a person reads (the exact count is the
// tooltip), times in local time. Files whose data lies partly in blocks the
// backup does not hold are marked.

#include <QAbstractTableModel>
#include <QHash>
#include <QSet>
#include <vector>

#include "NodeEntry.h"
#include "NodeRecord.h"

class FileDisplayModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { NameColumn = 0, SizeColumn, CreatedColumn, ModifiedColumn, AccessedColumn, ColumnCount };

    explicit FileDisplayModel(QObject* parent = nullptr);

    // setRowCount(count) then setEntries(node): copies the first `count`
    // entries of the node (no more than it holds); the node keeps its own.
    void setRowCount(quint64 count);
    void setEntries(const orvane::NodeRecord& node);
    // Child node numbers of files with data the backup does not hold.
    void setIncomplete(const QSet<quint64>& nodes);
    // False when `row` is not a row of the table.
    bool entryAt(int row, orvane::NodeEntry& out) const;
    bool isIncomplete(const orvane::NodeEntry& entry) const;
    // Sizes by child node number, from the files' own records: they replace the listed ones.
    void setSizes(const QHash<quint64, quint64>& sizes);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // "1.5 MiB"; whole bytes below 1 KiB.
    static QString sizeText(quint64 bytes);
    // Seconds since 1970-01-01 UTC as local "yyyy-MM-dd hh:mm:ss"; empty for
    // NTFS's time 0 (1601-01-01), which its system files hold: no time at all.
    static QString timeText(qint64 seconds);

private:
    QVariant displayText(const orvane::NodeEntry& entry, int column) const;

    std::vector<orvane::NodeEntry> entries_;
    quint64 rows_ = 0;
    QSet<quint64> incomplete_;
};
