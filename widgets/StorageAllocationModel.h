#pragma once
// The blockstore table: one row per block record, formatted on demand so a
// blockstore of millions of records costs only the records themselves.

#include <QAbstractTableModel>
#include <memory>

#include "BlockRecordList.h"

class StorageAllocationModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit StorageAllocationModel(QObject* parent = nullptr);

    // Shares the window's list; the model keeps it alive while it shows it.
    void setRecords(std::shared_ptr<const orvane::BlockRecordList> records, quint64 count);
    const orvane::BlockRecordList& records() const { return *records_; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    static QString hashText(const orvane::BlockRecord& record);

private:
    static QVariant displayText(const orvane::BlockRecord& record, int column);

    std::shared_ptr<const orvane::BlockRecordList> records_;
    quint64 count_ = 0;
};
