#include "SaveBlocksThread.h"

#include "ObjectDump.h"

SaveBlocksThread::SaveBlocksThread(orvane::BackupStorage* storage, orvane::StoredFileReader* reader,
                                   const QByteArray& output, uint64_t start, uint64_t end, orvane::PageRef table)
    : storage_(storage),
      ownReader_(reader ? nullptr : std::make_unique<orvane::StoredFileReader>()),
      reader_(reader ? reader : ownReader_.get()),
      output_(output),
      start_(start),
      end_(end),
      table_(table)
{
}

SaveBlocksThread::~SaveBlocksThread() = default;

void SaveBlocksThread::run()
{
    storage_->SetTaskState(orvane::TASK_RUNNING);
    storage_->SetTaskProgress(0);
    const bool attached = reader_->attach(storage_) == 0;
    emit UpdateLog(QStringLiteral("Compiling File BlockStore ..."));
    const int loaded = attached ? reader_->loadItem(table_.page, table_.bank) : int(orvane::RESULT_INCONSISTENT_FILE);
    // A compile (state 3) ends in state 0: the dump is running again. A stop
    // asked for during the compile leaves no usable list (it is not complete);
    // one asked for since then stays for the dump to see.
    if (storage_->GetTaskState() != orvane::TASK_STOP_REQUESTED)
        storage_->SetTaskState(orvane::TASK_RUNNING);

    const uint32_t blockSize = storage_->GetBlockSize();
    emit UpdateLog(QStringLiteral("Starting Object Dumping ..."));
    emit UpdateLog(QStringLiteral("Data Range :0:") + QString::number(end_));
    emit UpdateLog(QStringLiteral("Block Size :") + QString::number(blockSize));
    emit UpdateLog(QStringLiteral("Selected Path :") + QString::fromLocal8Bit(output_));

    uint64_t position = start_;
    if (loaded == orvane::RESULT_RECORDS_AVAILABLE) {
        storage_->SetStatus("Dumping File Blocks...");
        orvane::TaskContext task;
        task.line = [this](const std::string& line) { emit UpdateLog(QString::fromLocal8Bit(line.data(), int(line.size()))); };
        task.progress = [this](int percent) { storage_->SetTaskProgress(percent); };
        task.stopRequested = [this] { return storage_->GetTaskState() == orvane::TASK_STOP_REQUESTED; };
        orvane::ObjectDump dump(*reader_, *storage_);
        const orvane::ObjectDump::Result result =
            dump.Run(output_.toStdString(), start_, end_, orvane::ObjectDump::WholeBlocks, task);
        position = dump.position();
        if (result == orvane::ObjectDump::CannotWrite)
            emit UpdateLog(QStringLiteral("Cannot write the dump: ") + QString::fromLocal8Bit(dump.errorText().c_str()));
    } else if (!attached) {
        emit UpdateLog(QStringLiteral("Cannot read the stored file: ") + QString::fromLocal8Bit(reader_->lastErrorText().c_str()));
    } else {
        // Without a block list every block would read as zeros: nothing is written.
        emit UpdateLog(QStringLiteral("File Cannot Be Recovered RESULT_INCONSISTENT_FILE"));
    }
    emit UpdateLog(QStringLiteral("Saved Bytes :") + QString::number(position));

    storage_->SetTaskState(orvane::TASK_IDLE);
    storage_->SetStatus(loaded == orvane::RESULT_RECORDS_AVAILABLE ? "Completed." : "Inconsistent File");
}
