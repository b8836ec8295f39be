#pragma once
// The slots table: one row per bank record, both metadata slots' view of it.

#include <QAbstractTableModel>
#include <vector>

#include "BankRecord.h"

class SlotsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit SlotsModel(QObject* parent = nullptr);

    // The records are copied: the model never points into memory the window may free.
    void setRecords(std::vector<orvane::BankRecord> records);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    static QString checkText(orvane::ChecksumMatch status, uint64_t offset, uint32_t size);

private:
    QVariant displayText(const orvane::BankRecord& record, int row, int column) const;

    std::vector<orvane::BankRecord> records_;
};
