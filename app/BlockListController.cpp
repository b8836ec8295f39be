/*
 * Builds the explorer page that lists a stored disk's blocks: a FileAllocationModel table, a byte
 * preview of the chosen block, and a toolbar. open() records the storage and the directory record,
 * then startCompile() runs an OpenFileAllocationThread through the caller's startWorker callback.
 * When that worker reports its table, showList() copies the reader's block list into the model,
 * checks the count against the file's size, and emits ListReady. Block reads go through the shared
 * reader's stored source and are refused while the compile runs, because the compile replaces the
 * reader's list. Range saves run a SaveBlocksThread that reads through a reader of its own.
 */
#include "BlockListController.h"

#include <QFile>
#include <QHeaderView>
#include <QMainWindow>
#include <QSplitter>
#include <QTableView>
#include <QToolButton>
#include <algorithm>

#include "BufferDisplayWidget.h"
#include "ExplorerWidgets.h"
#include "FileAllocationModel.h"
#include "OpenFileAllocationThread.h"
#include "SaveBlocksThread.h"
#include "TaskPane.h"
#include "WindowDialogs.h"

BlockListController::BlockListController(const WindowContext& context, TaskPane* tasks,
                                         std::function<void(TaskThread*)> startWorker,
                                         std::shared_ptr<orvane::StoredFileReader> reader, QObject* parent)
    : QObject(parent), context_(context), tasks_(tasks), startWorker_(std::move(startWorker)), reader_(std::move(reader)),
      blockList_(std::make_shared<orvane::BlockRecordList>())
{
    buildPage();
}

void BlockListController::buildPage()
{
    auto* inner = new QMainWindow();
    // Qt::Widget lets the QMainWindow sit inside a tab as a plain child page while keeping its
    // toolbar area.
    inner->setWindowFlags(Qt::Widget);
    page_ = inner;
    table_ = orvane::app::MakeExplorerTable();
    model_ = new FileAllocationModel(this);
    table_->setModel(model_);
    // Every header reads whole; the hash takes what is left.
    QHeaderView* header = table_->horizontalHeader();
    // Only the columns before the hash column get fixed widths.
    for (int column = 0; column < FileAllocationModel::HashColumn; ++column)
        table_->setColumnWidth(column, std::max(header->defaultSectionSize(), header->sectionSizeHint(column)));
    // A click shows the block even when the clicked row is already current, a case in which
    // currentRowChanged does not fire.
    connect(table_, &QTableView::clicked, this, &BlockListController::ShowSelectedBlock);
    connect(table_->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this](const QModelIndex& current) {
        if (current.isValid())
            ShowSelectedBlock();
    });
    preview_ = new BufferDisplayWidget();
    preview_->setMinimumHeight(200);
    auto* split = new QSplitter(Qt::Vertical);
    split->addWidget(table_);
    split->addWidget(preview_);
    // The table gets four fifths of the height and the preview one fifth.
    split->setSizes({800, 200});
    inner->setCentralWidget(split);

    using orvane::app::AddExplorerTool;
    QToolBar* bar = orvane::app::MakeExplorerToolBar(QStringLiteral("Virtual Machine Explorer Toolbar"), inner);
    AddExplorerTool(bar, QStringLiteral(":icons/save.png"), QStringLiteral("Save Block To File"), this,
                    &BlockListController::SaveBlock);
    AddExplorerTool(bar, QStringLiteral(":icons/copy.png"), QStringLiteral("Save Blocks To File"), this,
                    &BlockListController::SaveBlockGroup);
    AddExplorerTool(bar, QStringLiteral(":icons/hashfiles.png"), QStringLiteral("Recompile File Allocation"), this,
                    &BlockListController::RefreshAllocationTable);
    // Enabled only while a task of this explorer runs, as the main window's.
    QToolButton* stop = AddExplorerTool(bar, QStringLiteral(":icons/stop16.png"), QStringLiteral("Stop Current Process"),
                                        tasks_, &TaskPane::stopAllTasks);
    stop->setObjectName(QStringLiteral("ExplorerStop"));
    stop->setEnabled(false);
    // The button follows the pane's task state on each refresh.
    connect(tasks_, &TaskPane::refreshed, stop, [this, stop] { stop->setEnabled(tasks_->anyTaskRuns()); });
    inner->addToolBar(Qt::RightToolBarArea, bar);
}

void BlockListController::log(const QString& line) const
{
    tasks_->appendLog(line);
}

void BlockListController::open(orvane::BackupStorage* storage, const orvane::DirItemRecord& record)
{
    storage_ = storage;
    item_ = record;
    startCompile();
}

// The compile replaces the reader's block list: no read of the disk may run meanwhile.
void BlockListController::startCompile()
{
    // Without a storage and a record from open() there is nothing to compile.
    if (!storage_ || !item_)
        return;
    emit Compiling();
    auto* worker = new OpenFileAllocationThread(storage_, reader_.get(), *item_);
    connect(worker, &OpenFileAllocationThread::UpdateData, this, &BlockListController::log);
    connect(worker, &OpenFileAllocationThread::UpdateFileTable, this, &BlockListController::showList);
    connect(worker, &OpenFileAllocationThread::FileAllocationError, this, &BlockListController::FileAllocationError);
    // The worker is recorded before it starts, so compiling() is true and block reads are refused
    // from the start.
    compileWorker_ = worker;
    startWorker_(worker);
}

void BlockListController::RefreshAllocationTable()
{
    if (!storage_ || !item_)
        return;
    // A second compile is refused while any task of the pane runs, because it would replace the
    // reader's list under that task.
    if (tasks_->hasRunningWorker()) {
        context_.dialogs().inform(page_, QMessageBox::Information, QStringLiteral("System Status"),
                                  QStringLiteral("Another Task is Running."));
        return;
    }
    startCompile();
}

void BlockListController::showList()
{
    if (!storage_ || !item_)
        return;
    const uint64_t blockSize = storage_->GetBlockSize();
    // For example, a block size of 1048576 gives 2048 sectors of 512 bytes per block.
    const uint64_t sectorsPerBlock = blockSize / 512;
    // The reader holds the list the compile just made: the table shows a copy
    // of it rather than compiling again on this thread.
    blockList_ = std::make_shared<const orvane::BlockRecordList>(reader_->blockList());
    // The model keeps its own shared copy, so a later compile that replaces the reader's list
    // leaves the table's list unchanged.
    model_->setBlockList(blockList_, blockList_->Count(), quint32(sectorsPerBlock));
    const uint64_t count = reader_->blockCount();
    // For example, with 1048576-byte blocks (2048 sectors each) and a 10 GiB file of 10240 blocks,
    // the warning shows when the reader counts fewer than 8192 blocks.
    if (blockSize > 0 && count + sectorsPerBlock < item_->size() / blockSize)
        context_.dialogs().inform(page_, QMessageBox::Warning, QStringLiteral("Storage Consistency Error"),
                                  QStringLiteral("Allocated Chunks Number Differs from Expected File Size. Expected Data Corruption."));
    // An increment's list names only the blocks it holds; the count spans the whole file.
    const bool changedOnly = reader_->changedBlocksOnly();
    const uint64_t held = changedOnly ? blockList_->Count() : count;
    // When the reader counts no blocks, no completion message is shown, but ListReady still
    // follows.
    if (count > 0) {
        const std::string stored = item_->name();
        const QString name = QString::fromUtf8(stored.data(), int(stored.size()));
        if (changedOnly)
            context_.dialogs().inform(page_, QMessageBox::Information, QStringLiteral("Completed"),
                                      IncrementText(name, held, count));
        else
            context_.dialogs().inform(page_, QMessageBox::Information, QStringLiteral("Completed"),
                                      name + QStringLiteral(" Available For Analysis."));
    }
    emit ListReady(held);
}

QString BlockListController::IncrementText(const QString& name, uint64_t held, uint64_t spanned)
{
    return QStringLiteral("%1 is stored in an increment: this file holds %2 of its %3 blocks, the ones that changed "
                          "since the point before. The rest reads as zeros here: to browse the disk as it stood at "
                          "this point, open the backup's folder (File, Open Backup Folder…) and its restore point.")
        .arg(name)
        .arg(held)
        .arg(spanned);
}

bool BlockListController::readSelectedBlock(std::vector<uint8_t>& block, uint64_t& number)
{
    const QModelIndex current = table_->currentIndex();
    // Reads happen only when the reader serves a stored file and no compile is replacing its list.
    if (!current.isValid() || reader_->mode() != orvane::StoredFileReader::StoredFile || compiling())
        return false;
    const uint32_t blockSize = reader_->blockSize();
    if (blockSize == 0)
        return false;
    number = model_->blockNumberAt(quint64(current.row()));
    // The buffer is zero-filled first; a failed read is logged and the block is still returned for
    // display.
    block.assign(blockSize, 0);
    const orvane::ReadResult result = reader_->storedSource().ReadBlock(number, block.data());
    if (!result.ok())
        log(QStringLiteral("Block %1: %2").arg(number).arg(QString::fromLocal8Bit(result.Text().c_str())));
    return true;
}

void BlockListController::ShowSelectedBlock()
{
    std::vector<uint8_t> block;
    uint64_t number = 0;
    if (!readSelectedBlock(block, number))
        return;
    preview_->setData(block.data(), int(block.size()));
    // For example, block 3 of 4096-byte blocks starts at offset 12288 of the stored file.
    preview_->setBaseOffset(number * block.size());
    preview_->setCaption(QStringLiteral("Decoded bytes of block %1 of the stored file (offsets in the file).").arg(number));
}

void BlockListController::SaveBlock()
{
    const QModelIndex current = table_->currentIndex();
    if (!current.isValid())
        return;
    // The name offered is taken from the row's block number before the dialog opens.
    const QString suggested = QStringLiteral("block-%1.bin").arg(model_->blockNumberAt(quint64(current.row())));
    const QString name = context_.dialogs().saveFileAs(page_, QStringLiteral("Select Binary File"), suggested);
    if (name.isEmpty() || context_.refuseBackupAsOutput(name, name.toLocal8Bit()))
        return;
    std::vector<uint8_t> block;
    uint64_t number = 0;
    // The block is read only after the dialog closes, so the current row may have changed while
    // the dialog was open.
    if (!readSelectedBlock(block, number))
        return;
    QFile out(name);
    // A short write counts as a failure, just as a failed open does.
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || out.write(reinterpret_cast<const char*>(block.data()), qint64(block.size())) != qint64(block.size())) {
        log(QStringLiteral("Cannot write %1: %2").arg(name, out.errorString()));
        return;
    }
    log(QStringLiteral("Block %1 (%2 bytes) saved to %3.").arg(number).arg(block.size()).arg(name));
}

void BlockListController::SaveBlockGroup()
{
    if (!storage_ || !item_ || reader_->blockCount() == 0)
        return;
    if (context_.taskRuns() || tasks_->hasRunningWorker()) {
        context_.dialogs().inform(page_, QMessageBox::Information, QStringLiteral("System Status"),
                                  QStringLiteral("Another Task is Running."));
        return;
    }
    // Cannot underflow: a block count of zero returned earlier.
    const uint64_t last = reader_->blockCount() - 1;
    const QModelIndex current = table_->currentIndex();
    // The range starts at the current row's block, or at 0 when no row is current.
    quint64 first = current.isValid() ? model_->blockNumberAt(quint64(current.row())) : 0;
    quint64 end = last;
    if (!context_.dialogs().askBlockRange(page_, QStringLiteral("Save Blocks To File"), last, first, end))
        return;
    const QString name = context_.dialogs().saveFileAs(page_, QStringLiteral("Select Binary File"),
                                                       QStringLiteral("blocks-%1-%2.bin").arg(first).arg(end));
    if (name.isEmpty() || context_.refuseBackupAsOutput(name, name.toLocal8Bit()))
        return;
    const uint64_t blockSize = reader_->blockSize();
    // The range the user chose is clamped to the last block.
    first = std::min<quint64>(first, last);
    end = std::min<quint64>(end, last);
    const uint64_t start = first * blockSize;
    // For example, with 4096-byte blocks, blocks 0 to 2 and a 10000-byte file, the stop is
    // min(12288, 10000) = 10000, so the dump ends at the file's end; a start past the end gives an
    // empty range.
    const uint64_t stop = std::min<uint64_t>((end + 1) * blockSize, std::max<uint64_t>(item_->size(), start));
    log(QStringLiteral("Saving blocks %1 to %2 into %3.").arg(first).arg(end).arg(name));
    // The dump reads through a reader of its own: this window's reader stays as it is.
    auto* worker = new SaveBlocksThread(storage_, name.toLocal8Bit(), start, stop, item_->tableRef());
    connect(worker, &SaveBlocksThread::UpdateLog, this, &BlockListController::log);
    startWorker_(worker);
}
