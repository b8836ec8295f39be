#pragma once
// The "Slots" and "Blockstore Table" tabs: their tables and models, the data
// preview of the selected row, and the current block decompressed or dumped.
// The window's thread reads at most one block here.

#include <QModelIndex>
#include <QObject>
#include <cstdint>
#include <vector>

#include "BankRecord.h"
#include "BlockRecord.h"
#include "LoadBlockstoreThread.h"
#include "WindowContext.h"

class BufferDisplayWidget;
class QAction;
class QLabel;
class QTableView;
class QWidget;
class SlotsModel;
class StorageAllocationModel;

class StoreTablesController : public QObject {
    Q_OBJECT
public:
    // Builds both tab pages with their tables; the caller places the pages.
    // Selected rows show in `preview`.
    StoreTablesController(const WindowContext& context, BufferDisplayWidget* preview, QObject* parent);

    QWidget* slotsPage() const { return slotsPage_; }
    QWidget* blockstorePage() const { return blockstorePage_; }
    QTableView* slotsTable() const { return slotsTable_; }
    QTableView* blockstoreTable() const { return blockstoreTable_; }
    // Under the blockstore table: how many blocks each compression kind holds.
    QLabel* compressionLabel() const { return compressionLabel_; }
    // Above the bank table: both metadata slots, their checks and the one in use.
    QLabel* slotStateLabel() const { return slotStateLabel_; }
    // "Hexadecimal Offsets" of the blockstore table's context menus (cell area and header).
    QAction* hexOffsetsAction() const { return hexOffsetsAction_; }

    // Empty tables, when another backup opens.
    void clear();
    // Reads the `count` bank records of slots.dat into the slots table; a short
    // file is logged. Returns the records read.
    const std::vector<orvane::BankRecord>& loadSlotRecords(uint32_t count);
    // Loads the blockstore records on a worker; the table follows when they arrive.
    void loadBlockstore();

public slots:
    // Shows the block of a blockstore row decompressed.
    void DecompressCurrentBlock(QModelIndex index);
    // Asks for an output file and writes the current row's block decompressed.
    void DumpCurrentBlock();
    // Shows the stored bytes of a blockstore row.
    void SelectedTableItem(QModelIndex index);
    void ChangedRecord(QModelIndex current, QModelIndex previous);
    // Shows the first metadata page of a slots row.
    void SelectedSlotItem(QModelIndex index);
    void ChangedSlotRecord(QModelIndex current, QModelIndex previous);

private slots:
    void InstallBlockstoreTable(BlockRecordRowsPtr rows, quint64 count, QString compressionCounts);

private:
    void showSlotState();
    void fitColumns(QTableView* table) const;
    void buildTables();
    void buildOffsetBaseToggle();
    void resetTables();
    void replaceSlotsModel(SlotsModel* model);
    void replaceBlockstoreModel(StorageAllocationModel* model);
    std::vector<orvane::BankRecord> readSlotRecords(uint32_t count) const;
    bool decompressRecord(const QModelIndex& index, std::vector<uint8_t>& out, orvane::BlockRecord& record);
    void showBlock(const orvane::BlockRecord& record, const std::vector<uint8_t>& block);

    WindowContext context_;
    BufferDisplayWidget* preview_ = nullptr;
    QWidget* slotsPage_ = nullptr;
    QWidget* blockstorePage_ = nullptr;
    QTableView* slotsTable_ = nullptr;
    QTableView* blockstoreTable_ = nullptr;
    QLabel* compressionLabel_ = nullptr;
    QLabel* slotStateLabel_ = nullptr;
    SlotsModel* slotsModel_ = nullptr;
    StorageAllocationModel* blockstoreModel_ = nullptr;
    QAction* hexOffsetsAction_ = nullptr;
    std::vector<orvane::BankRecord> slotRecords_;
    BlockRecordRowsPtr blockRows_;
};
