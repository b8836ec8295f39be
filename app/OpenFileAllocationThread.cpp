/*
 * Compiles a stored file's block list on a worker thread, hands a non-empty list to the reader,
 * then signals the outcome: UpdateFileTable when records are available, FileAllocationError
 * otherwise. The task's line callback forwards engine progress lines as UpdateData. The static
 * ErrorTitle and ErrorText give the texts of an error box for an outcome.
 */
#include "OpenFileAllocationThread.h"

#include "BlockRecordList.h"

OpenFileAllocationThread::OpenFileAllocationThread(orvane::BackupStorage* storage, orvane::StoredFileReader* reader,
                                                   const orvane::DirItemRecord& item)
    : TaskThread(orvane::Task::Stage::Compiling, QStringLiteral("Compiling the file's block list")),
      storage_(storage), reader_(reader), item_(item)
{
    // The callback captures this, so engine lines arrive as UpdateData only while this thread
    // object exists.
    ownTask().Context().line = [this](const std::string& line) { emit UpdateData(QString::fromStdString(line)); };
    // Registering the outcome type lets FileAllocationError carry it through queued connections
    // across threads.
    orvane::app::RegisterAllocationOutcomeMetaType();
}

QString OpenFileAllocationThread::ErrorTitle()
{
    return QStringLiteral("File Error");
}

QString OpenFileAllocationThread::ErrorText(orvane::AllocationOutcome result)
{
    // RecordsAvailable has no error text and gives an empty string.
    switch (result) {
    case orvane::AllocationOutcome::InconsistentFile:
        return QStringLiteral("File Cannot Be Recovered RESULT_INCONSISTENT_FILE\n"
                              "Please Evaluate a forensic analysis of Blockstore Dump");
    case orvane::AllocationOutcome::NoTables:
        return QStringLiteral("File Cannot Be Recovered RESULT_INCONSISTENT_ROOT_RECORD\n"
                              "Please Evaluate a forensic analysis of Blockstore Dump");
    case orvane::AllocationOutcome::RecordsAvailable:
        break;
    }
    return {};
}

// The compile always reads the tables afresh: an opening and a refresh compile alike.
void OpenFileAllocationThread::work()
{
    const orvane::PageRef table = item_.tableRef();
    // The result starts as InconsistentFile so it holds a value before the compile returns.
    orvane::AllocationOutcome result = orvane::AllocationOutcome::InconsistentFile;
    {
        // The list lives only for the compile; the reader keeps its own copy.
        orvane::BlockRecordList list;
        // The compile starts from the page and bank of the item's table reference and is given the
        // item's size.
        result = storage_->CompileFileAllocation(table.page, table.bank, &list, ownTask().Context(), item_.size());
        if (stopRequested()) {
            // A stopped compile lists only part of the file: it is not handed on as the file.
            emit UpdateData(QStringLiteral("Compiling stopped: the block list is incomplete and was not opened."));
            return;
        }
        // The reader is attached to storage only when the list has records to load; an empty list
        // still lets the result choose the signal below.
        if (list.Count() > 0) {
            const orvane::ReadResult attached = reader_->attach(storage_);
            if (attached.ok())
                reader_->loadBlockList(list);
            else
                emit UpdateData(QString::fromLocal8Bit(attached.what.c_str()));
        }
    }
    // A stopped compile has already returned, so it emits neither of these signals.
    switch (result) {
    case orvane::AllocationOutcome::RecordsAvailable:
        emit UpdateFileTable();
        break;
    case orvane::AllocationOutcome::InconsistentFile:
        ownTask().SetStatus("Inconsistent File");
        emit FileAllocationError(result);
        break;
    case orvane::AllocationOutcome::NoTables:
        ownTask().SetStatus("Inconsistent Root Record");
        emit FileAllocationError(result);
        break;
    }
}
