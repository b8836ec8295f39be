#pragma once
// The blockstore table: one row per block record, read and formatted on
// demand, so a blockstore of millions of records costs only the rows in view
// when they come from the cache file (BlockRecordRows). Rows
// carry their blockstore index (the number `orvane-cli block` takes) and say
// whether the backup freed the entry; offsets read in decimal or hexadecimal.

#include <QAbstractTableModel>
#include <memory>

#include "BlockRecordRows.h"

class StorageAllocationModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column {
        IndexColumn,
        OffsetColumn,
        AllocatedColumn,
        SourceSizeColumn,
        CompressedColumn,
        DedupColumn,
        UsageColumn,
        CompressionColumn,
        HashColumn,
        StateColumn,
        ColumnCount
    };

    explicit StorageAllocationModel(QObject* parent = nullptr);

    // Shows `rows`, which the model keeps alive while it shows them.
    void setRows(std::shared_ptr<const BlockRecordRows> rows);
    // Shares a list in memory.
    void setRecords(std::shared_ptr<const orvane::BlockRecordList> records);
    std::shared_ptr<const BlockRecordRows> rows() const { return rows_; }

    // Offsets as "0x3DD000" instead of 4050944.
    void setHexOffsets(bool hex);
    bool hexOffsets() const { return hexOffsets_; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    static QString hashText(const orvane::BlockRecord& record);
    static QString stateText(const orvane::BlockRecord& record);
    static QString offsetText(quint64 offset, bool hex);

private:
    QVariant displayText(const orvane::BlockRecord& record, int row, int column) const;
    static QVariant headerToolTip(int section);

    std::shared_ptr<const BlockRecordRows> rows_;
    bool hexOffsets_ = false;
};
