#pragma once
// The explorer's allocation table: a stored disk's block list, one row per
// record. A row names the block's first sector on the disk (its number in the
// file, for lists that hold only some blocks), where the block lies in the
// backup, and its hash; a block with no location in the backup is tinted.

#include <QAbstractTableModel>
#include <memory>

#include "BlockRecordList.h"

class FileAllocationModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { BlockColumn = 0, StatusColumn, OffsetColumn, CompressionColumn, SourceSizeColumn, HashColumn, ColumnCount };

    explicit FileAllocationModel(QObject* parent = nullptr);

    // Shares the window's list; `sectorsPerBlock` turns a block number into
    // its first sector (2048 for 1 MiB blocks).
    void setBlockList(std::shared_ptr<const orvane::BlockRecordList> list, quint64 count, quint32 sectorsPerBlock = 2048);
    const orvane::BlockRecordList& blockList() const { return *list_; }

    // The block's number in the file: its row, or the number a numbered record carries.
    quint64 blockNumberAt(quint64 row) const;
    // The offset shown: 0 when the record has no location (all bits set).
    static quint64 shownOffset(const orvane::BlockRecord& record);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    QVariant displayText(quint64 row, const orvane::BlockRecord& record, int column) const;
    QVariant background(const orvane::BlockRecord& record, int column) const;

    std::shared_ptr<const orvane::BlockRecordList> list_;
    quint64 rows_ = 0;
    quint32 sectorsPerBlock_ = 2048;
};
