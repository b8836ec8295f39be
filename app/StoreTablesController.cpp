/*
 * Runs the window's blockstore and slots tables and the byte preview they feed. The blockstore
 * rows come from a LoadBlockstoreThread through InstallBlockstoreTable. A click shows a record's
 * stored bytes; a double click or DumpCurrentBlock decodes the block through decompressRecord,
 * which checks it and zeroes a block that fails. loadSlotRecords fills the slots table from
 * slots.dat or the engine's bank table, and a selected row shows its bank's first page. Models are
 * swapped by replaceSlotsModel and replaceBlockstoreModel, which rewire the selection signal each
 * time, while the hexadecimal choice lives in an action that outlasts them.
 */
#include "StoreTablesController.h"

#include <QAction>
#include <QFile>
#include <QHeaderView>
#include <QMenu>
#include <QItemSelectionModel>
#include <QLabel>
#include <QTableView>
#include <QFontMetrics>
#include <QVBoxLayout>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "BlockVerdict.h"
#include "BufferDisplayWidget.h"
#include "DumpOutput.h"
#include "SlotsModel.h"
#include "StorageAllocationModel.h"
#include "WindowDialogs.h"

namespace {

// Caps one raw preview: a block allocated larger is shown only up to this many bytes.
constexpr int kPreviewLimit = 2 * 1024 * 1024;   // the preview holds at most 2 MiB
// The slots preview reads this many bytes at a bank's primary offset.
constexpr uint32_t kMetadataPageBytes = 4096;

// Gives the page a QVBoxLayout holding the table; buildTables later adds its labels through
// page->layout(), and the custom menu policy lets buildOffsetBaseToggle show its menu.
QTableView* makeTable(QWidget* page, bool alternating)
{
    auto* table = new QTableView(page);
    table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->verticalHeader()->hide();
    table->verticalHeader()->setDefaultSectionSize(20);
    table->horizontalHeader()->setStretchLastSection(true);
    table->setShowGrid(true);
    table->setWordWrap(false);
    table->setAlternatingRowColors(alternating);
    table->setContextMenuPolicy(Qt::CustomContextMenu);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(table);
    return table;
}

} // namespace

StoreTablesController::StoreTablesController(const WindowContext& context, BufferDisplayWidget* preview, QObject* parent)
    : QObject(parent), context_(context), preview_(preview)
{
    blockstorePage_ = new QWidget();
    slotsPage_ = new QWidget();
    // resetTables needs the tables and labels, so it runs after buildTables, installing empty
    // models before any signal arrives.
    buildTables();
    resetTables();
}

void StoreTablesController::buildTables()
{
    blockstoreTable_ = makeTable(blockstorePage_, false);
    compressionLabel_ = new QLabel(blockstorePage_);
    compressionLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Added after the table, so the compression label sits below it.
    blockstorePage_->layout()->addWidget(compressionLabel_);
    connect(blockstoreTable_, &QTableView::clicked, this, &StoreTablesController::SelectedTableItem);
    connect(blockstoreTable_, &QTableView::doubleClicked, this, &StoreTablesController::DecompressCurrentBlock);
    // Built after the blockstore table exists, since the action is added to it.
    buildOffsetBaseToggle();
    slotStateLabel_ = new QLabel(slotsPage_);
    slotStateLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    slotStateLabel_->setWordWrap(true);
    slotsTable_ = makeTable(slotsPage_, true);
    // Inserted at index 0, above the slots table that makeTable has just laid out.
    static_cast<QVBoxLayout*>(slotsPage_->layout())->insertWidget(0, slotStateLabel_);
    connect(slotsTable_, &QTableView::clicked, this, &StoreTablesController::SelectedSlotItem);
    // Hovering a row (entered) shows its bank just as a click does.
    connect(slotsTable_, &QTableView::entered, this, &StoreTablesController::SelectedSlotItem);
}

// Offsets read in hexadecimal as the preview prints them, or in decimal as the
// log and the command line do; the choice outlives the models that come and go.
void StoreTablesController::buildOffsetBaseToggle()
{
    hexOffsetsAction_ = new QAction(QStringLiteral("Hexadecimal Offsets"), this);
    hexOffsetsAction_->setCheckable(true);
    // Listed among the table's actions, where a test or a tool finds it.
    blockstoreTable_->addAction(hexOffsetsAction_);
    connect(hexOffsetsAction_, &QAction::toggled, this, [this](bool hex) {
        if (blockstoreModel_)
            blockstoreModel_->setHexOffsets(hex);
        // Hexadecimal and decimal offsets differ in width, so the column is fitted again.
        blockstoreTable_->resizeColumnToContents(StorageAllocationModel::OffsetColumn);
    });
    QHeaderView* header = blockstoreTable_->horizontalHeader();
    header->setContextMenuPolicy(Qt::CustomContextMenu);
    // One menu for both the table and its header; each maps the position from the widget that
    // reported it.
    const auto showMenu = [this](QWidget* over, const QPoint& position) {
        QMenu menu;
        menu.addAction(hexOffsetsAction_);
        menu.exec(over->mapToGlobal(position));
    };
    connect(blockstoreTable_, &QWidget::customContextMenuRequested, this,
            [this, showMenu](const QPoint& position) { showMenu(blockstoreTable_->viewport(), position); });
    connect(header, &QWidget::customContextMenuRequested, this,
            [header, showMenu](const QPoint& position) { showMenu(header, position); });
}

void StoreTablesController::clear()
{
    // The records go too, so a slot click after clear finds no row.
    slotRecords_.clear();
    resetTables();
}

void StoreTablesController::resetTables()
{
    replaceSlotsModel(new SlotsModel(this));
    replaceBlockstoreModel(new StorageAllocationModel(this));
    // Dropping the rows makes a click on a stale index do nothing.
    blockRows_.reset();
    compressionLabel_->clear();
    slotStateLabel_->clear();
}

// A replaced model is released with its records: a blockstore list can be
// tens of megabytes, and every opening brings a new one.
void StoreTablesController::replaceSlotsModel(SlotsModel* model)
{
    // Taken before setModel installs a new selection model, so the old one can be released.
    QItemSelectionModel* oldSelection = slotsTable_->selectionModel();
    SlotsModel* old = slotsModel_;
    slotsModel_ = model;
    slotsTable_->setModel(model);
    // The connection is made on the new selection model each time; the old one goes with
    // deleteLater.
    connect(slotsTable_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &StoreTablesController::ChangedSlotRecord);
    if (old)
        old->deleteLater();
    if (oldSelection)
        oldSelection->deleteLater();
}

void StoreTablesController::replaceBlockstoreModel(StorageAllocationModel* model)
{
    QItemSelectionModel* oldSelection = blockstoreTable_->selectionModel();
    StorageAllocationModel* old = blockstoreModel_;
    blockstoreModel_ = model;
    // The new model takes the current choice before it is shown.
    model->setHexOffsets(hexOffsetsAction_->isChecked());
    blockstoreTable_->setModel(model);
    connect(blockstoreTable_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &StoreTablesController::ChangedRecord);
    if (old)
        old->deleteLater();
    if (oldSelection)
        oldSelection->deleteLater();
}

// ---------------------------------------------------------------- slots

std::vector<orvane::BankRecord> StoreTablesController::readSlotRecords(uint32_t count) const
{
    std::vector<orvane::BankRecord> records;
    QFile file(QString::fromLocal8Bit(context_.storage.GetSlotsFilePath().c_str()));
    if (!file.open(QIODevice::ReadOnly)) {
        // No work folder to keep slots.dat: the engine's own table is the same records.
        const std::vector<orvane::BankRecord>& table = context_.storage.GetBankTable();
        // No more than `count` records are taken, even when the table holds more.
        records.assign(table.begin(), table.begin() + std::min<size_t>(table.size(), count));
        return records;
    }
    // Only what the file holds: a short file leaves the missing banks unread.
    const QByteArray bytes = file.read(qint64(count) * qint64(orvane::BankRecord::kSize));
    // Only whole records are decoded: a trailing partial record is dropped.
    for (int at = 0; at + int(orvane::BankRecord::kSize) <= bytes.size(); at += int(orvane::BankRecord::kSize))
        records.push_back(orvane::BankRecord::decode(orvane::ByteSpan(bytes.constData() + at, orvane::BankRecord::kSize)));
    return records;
}

const std::vector<orvane::BankRecord>& StoreTablesController::loadSlotRecords(uint32_t count)
{
    slotRecords_ = readSlotRecords(count);
    // Fewer records than banks are logged; EvaluateBanks then counts the missing banks as bad.
    if (slotRecords_.size() < count)
        context_.log(QStringLiteral("slots.dat holds %1 of %2 bank records; the missing banks count as bad.")
                         .arg(slotRecords_.size()).arg(count));
    slotsModel_->setRecords(slotRecords_);
    fitColumns(slotsTable_);
    showSlotState();
    // The returned reference stays valid until the next load or clear.
    return slotRecords_;
}

// Each row is a bank; its primary copy is the one the slot in use lists.
void StoreTablesController::showSlotState()
{
    const orvane::SlotPair& pair = context_.storage.GetSlots();
    slotStateLabel_->setText(QStringLiteral("Metadata slots: %1. Each row is a bank: its primary copy is the one the "
                                            "slot in use lists, its backup copy the other slot's.")
                                 .arg(QString::fromStdString(orvane::SlotsStateText(pair))));
    slotStateLabel_->setStyleSheet(pair.ChoiceShowsDamage() ? QStringLiteral("QLabel { color: #c00000; }") : QString());
}

void StoreTablesController::SelectedSlotItem(QModelIndex index)
{
    // The row is checked against the loaded records, not the model, so a stale index does nothing.
    if (!index.isValid() || index.row() < 0 || size_t(index.row()) >= slotRecords_.size())
        return;
    const uint64_t offset = slotRecords_[size_t(index.row())].primaryOffset;
    // One zero byte more than is shown; a failed read shows the whole page as zeros.
    std::vector<uint8_t> page(kMetadataPageBytes + 1, 0);
    if (!context_.storage.ReadRaw(offset, kMetadataPageBytes, page.data()).ok())
        std::fill(page.begin(), page.end(), 0);
    preview_->setData(page.data(), int(kMetadataPageBytes));
    preview_->setBaseOffset(offset);
    preview_->setCaption(QStringLiteral("Stored bytes of bank %1's first page, primary copy (file offsets).").arg(index.row()));
}

void StoreTablesController::ChangedSlotRecord(QModelIndex current, QModelIndex)
{
    SelectedSlotItem(current);
}

// ---------------------------------------------------------------- blockstore

void StoreTablesController::fitColumns(QTableView* table) const
{
    // The context's sizing function is optional; without it every column is sized to its contents.
    if (context_.fitColumns)
        context_.fitColumns(table);
    else
        table->resizeColumnsToContents();
}

void StoreTablesController::loadBlockstore()
{
    // Loads off the window's thread; the rows come back through Loaded into
    // InstallBlockstoreTable.
    auto* loader = new LoadBlockstoreThread(&context_.storage);
    connect(loader, &LoadBlockstoreThread::Loaded, this, &StoreTablesController::InstallBlockstoreTable);
    connect(loader, &LoadBlockstoreThread::UpdateData, this, [this](const QString& line) { context_.log(line); });
    context_.start(loader);
}

void StoreTablesController::InstallBlockstoreTable(BlockRecordRowsPtr rows, quint64 count, QString compressionCounts)
{
    // The rows are shared by the model and blockRows_, which the click and decode handlers read.
    blockRows_ = rows;
    auto* model = new StorageAllocationModel(this);
    model->setRows(rows);
    replaceBlockstoreModel(model);
    compressionLabel_->setText(QStringLiteral("Blocks by compression: ") + compressionCounts);
    // Sized by the rows in view and the headers, so a million rows cost no more
    // than a few; the index column also holds the last row's number.
    fitColumns(blockstoreTable_);
    const QFontMetrics metrics(blockstoreTable_->font());
    // Wide enough for the last row's number plus two line heights; e.g. count 1000 measures "999",
    // and count 0 measures "0".
    const int indexWidth = metrics.horizontalAdvance(QString::number(count > 0 ? count - 1 : 0)) + 2 * metrics.height();
    if (blockstoreTable_->columnWidth(0) < indexWidth)
        blockstoreTable_->setColumnWidth(0, indexWidth);
}

void StoreTablesController::SelectedTableItem(QModelIndex index)
{
    orvane::BlockRecord record;
    // Get fails for a row past the list, and the click is then ignored.
    if (!blockRows_ || !index.isValid() || !blockRows_->Get(uint64_t(index.row()), record))
        return;
    // The container's bytes over the block's allocated size, those past its
    // compressed size too (they may hold leftover data of an older block); a
    // block that runs past the end of a file cut short is shown up to that end.
    const uint64_t containerSize = context_.storage.GetContainerSize();
    // Bytes left in the file from the block's offset, 0 when the offset is at or past the end.
    const uint64_t available = record.offset() < containerSize ? containerSize - record.offset() : 0;
    const uint32_t wanted = std::min<uint32_t>(record.allocatedSize(), kPreviewLimit);
    // E.g. 1 MiB allocated at 100 bytes before the end of the file shows 100 bytes and logs why.
    const uint32_t shown = uint32_t(std::min<uint64_t>(wanted, available));
    std::vector<uint8_t> buffer(size_t(shown) + 1, 0);
    // A short read shows zeros rather than part of the bytes.
    if (shown > 0 && context_.storage.ReadRaw(record.offset(), shown, buffer.data()).bytes < shown)
        std::fill(buffer.begin(), buffer.end(), 0);
    preview_->setBaseOffset(record.offset());
    preview_->setData(buffer.data(), int(shown));
    preview_->setCaption(QStringLiteral("Stored bytes of blockstore record %1, as they lie in the file (file offsets); "
                                        "double-click the row for its decoded bytes.")
                             .arg(index.row()));
    // Only the end of the file triggers this line: `wanted` already includes the preview cap.
    if (shown < wanted)
        context_.log(QStringLiteral("The block at offset %1 runs past the end of the file: the file ends after %2 of its "
                                    "%3 allocated bytes, where the preview ends.")
                         .arg(record.offset())
                         .arg(available)
                         .arg(record.allocatedSize()));
}

void StoreTablesController::ChangedRecord(QModelIndex current, QModelIndex)
{
    SelectedTableItem(current);
}

bool StoreTablesController::decompressRecord(const QModelIndex& index, std::vector<uint8_t>& out, orvane::BlockRecord& record)
{
    // False only when there is no row to read; a failed check still returns true with zeros.
    if (!blockRows_ || !index.isValid() || !blockRows_->Get(uint64_t(index.row()), record))
        return false;
    orvane::BlockReadDetail detail;
    context_.storage.ReadRecordBlock(record, out, &detail);
    // Freed, zero-sized or empty results are returned unchecked.
    if (record.isFreed() || record.allocatedSize() == 0 || out.empty())
        return true;
    // Checked as every read is by default: a block that fails shows as zeros, and says why.
    const orvane::BlockVerdict verdict = orvane::BlockVerdict::Of(detail, out.data(), out.size(), record.compression(),
                                                                  record.hash(), orvane::BlockCheck::Default);
    if (!verdict.ok()) {
        std::fill(out.begin(), out.end(), uint8_t(0));
        // Only a Corrupt verdict is noted among the storage's known damaged blocks by offset;
        // other failures are only logged.
        if (verdict.kind == orvane::ReadProblem::Corrupt)
            context_.storage.KnownDamagedBlocks().Note(record.offset(), verdict.reason);
        context_.log(QStringLiteral("The block at offset %1 cannot be shown: %2; it reads as zeros.")
                         .arg(record.offset())
                         .arg(QString::fromStdString(verdict.reason)));
    }
    return true;
}

// Decoded bytes have no place in the file: their offsets count from the block's start.
void StoreTablesController::showBlock(const orvane::BlockRecord& record, const std::vector<uint8_t>& block)
{
    preview_->setBaseOffset(0);
    preview_->setData(block.data(), int(block.size()));
    preview_->setCaption(QStringLiteral("Decoded bytes of the block stored at file offset %1 (offsets within the block).")
                             .arg(record.offset()));
}

void StoreTablesController::DecompressCurrentBlock(QModelIndex index)
{
    // Encrypted backups are refused before anything is read.
    if (context_.refuseEncrypted())
        return;
    std::vector<uint8_t> block;
    orvane::BlockRecord record;
    if (decompressRecord(index, block, record))
        showBlock(record, block);
}

void StoreTablesController::DumpCurrentBlock()
{
    const QModelIndex current = blockstoreTable_->currentIndex();
    if (!current.isValid()) {
        context_.dialogs().inform(context_.window, QMessageBox::Information, QStringLiteral("Dump Current Block"),
                                  QStringLiteral("No block is selected: choose a row of the Blockstore Table first."));
        return;
    }
    if (context_.refuseEncrypted())
        return;
    // The proposed file name carries the row number.
    const QString name = context_.dialogs().saveFileAs(context_.window, QStringLiteral("Select Output File"),
                                                       QStringLiteral("block-%1.bin").arg(current.row()));
    if (name.isEmpty())
        return;
    const QByteArray path = name.toLocal8Bit();
    std::vector<uint8_t> block;
    orvane::BlockRecord record;
    // The current index is read again after the dialog, and the block is decoded and shown before
    // the output is checked.
    if (!decompressRecord(blockstoreTable_->currentIndex(), block, record))
        return;
    showBlock(record, block);
    if (context_.refuseBackupAsOutput(name, path))
        return;
    std::string error;
    // WriteFile also gets the backup's path along with the output path.
    if (orvane::DumpOutput::WriteFile(path.toStdString(), context_.backupPath().toStdString(), block.data(), block.size(), error))
        context_.log(QStringLiteral("Block at offset %1 dumped to %2 (%3 bytes).").arg(record.offset()).arg(name).arg(block.size()));
    else
        context_.log(QStringLiteral("Cannot write ") + QString::fromLocal8Bit(error.c_str()));
}
