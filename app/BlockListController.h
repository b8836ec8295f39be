#pragma once
// The explorer's "File Allocation" tab: a stored disk's block list, compiled
// on a worker (the disk is not read meanwhile: the compile replaces the
// reader's list), the chosen block in the preview as the disk sees it, and
// saves of that block or of a range of blocks. The tab's stop button stops
// every task of the explorer.

#include <QModelIndex>
#include <QObject>
#include <QPointer>
#include <QThread>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "AllocationOutcomeMetaType.h"
#include "BackupStorage.h"
#include "BlockRecordList.h"
#include "StoredFileReader.h"
#include "WindowContext.h"
#include "DirItemRecord.h"

class BufferDisplayWidget;
class FileAllocationModel;
class QTableView;
class QWidget;
class TaskPane;
class TaskThread;

class BlockListController : public QObject {
    Q_OBJECT
public:
    // `startWorker` registers a worker with the explorer and its window and starts it.
    BlockListController(const WindowContext& context, TaskPane* tasks, std::function<void(TaskThread*)> startWorker,
                        std::shared_ptr<orvane::StoredFileReader> reader, QObject* parent);

    // The tab's page, with its table, preview and toolbar; the explorer places it.
    QWidget* page() const { return page_; }
    QTableView* table() const { return table_; }
    FileAllocationModel* model() const { return model_; }
    BufferDisplayWidget* preview() const { return preview_; }

    // The stored disk whose block list the tab shows; compiles it (from its cache when there is one).
    void open(orvane::BackupStorage* storage, const orvane::DirItemRecord& record);
    // What the window says of a stored disk of an increment: how many blocks
    // it holds of those the disk spans, and where the rest is.
    static QString IncrementText(const QString& name, uint64_t held, uint64_t spanned);
    // True while the block list compiles.
    bool compiling() const { return compileWorker_ && !compileWorker_->isFinished(); }

signals:
    // The compile begins: the disk must not be read until ListReady.
    void Compiling();
    // The compiled list is shown; `available` blocks are held by the file
    // (an increment's: those that changed).
    void ListReady(quint64 available);
    // A failed compile: the main window's "File Error" box.
    void FileAllocationError(orvane::AllocationOutcome result);

public slots:
    // "Recompile File Allocation": the list compiled afresh.
    void RefreshAllocationTable();
    // The block of the current row in the preview.
    void ShowSelectedBlock();
    void SaveBlock();
    void SaveBlockGroup();

private:
    void buildPage();
    void startCompile();
    void showList();
    // The block of the current row, read as the disk sees it.
    bool readSelectedBlock(std::vector<uint8_t>& block, uint64_t& number);
    void log(const QString& line) const;

    WindowContext context_;
    TaskPane* tasks_;
    std::function<void(TaskThread*)> startWorker_;
    std::shared_ptr<orvane::StoredFileReader> reader_;
    orvane::BackupStorage* storage_ = nullptr;
    std::optional<orvane::DirItemRecord> item_;
    std::shared_ptr<const orvane::BlockRecordList> blockList_;
    QPointer<QThread> compileWorker_;

    QWidget* page_ = nullptr;
    QTableView* table_ = nullptr;
    FileAllocationModel* model_ = nullptr;
    BufferDisplayWidget* preview_ = nullptr;
};
