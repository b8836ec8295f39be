#include "SaveBlocksThread.h"

#include "EngineTask.h"
#include "ObjectDump.h"
#include "WorkerGuard.h"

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

namespace {

// "Completed." only when the output holds the stored file's data.
const char* statusOf(orvane::ObjectDump::Result result, const orvane::BlockPipeline::Result& outcome)
{
    switch (result) {
    case orvane::ObjectDump::Stopped:
        return "Stopped.";
    case orvane::ObjectDump::CannotWrite:
        return "Dump Failed.";
    case orvane::ObjectDump::Written:
        break;
    }
    if (outcome.failed > 0)
        return "Completed with damaged blocks written as zeros.";
    if (outcome.absent > 0)
        return "Completed; blocks this backup does not hold are zeros.";
    return "Completed.";
}

} // namespace

void SaveBlocksThread::run()
{
    orvane::app::RunGuarded(QStringLiteral("Saving the stored file"), [this] { save(); },
                            [this](const QString& line) { emit UpdateLog(line); });
}

void SaveBlocksThread::save()
{
    auto log = [this](const std::string& line) { emit UpdateLog(QString::fromLocal8Bit(line.data(), int(line.size()))); };
    orvane::EngineTask task(storage_->Engine(), orvane::TASK_RUNNING, log);
    storage_->SetTaskProgress(0);
    const bool attached = reader_->attach(storage_) == 0;
    // A reader of its own reads the whole stored file: its size bounds the list.
    if (ownReader_)
        reader_->setFileSize(end_);
    emit UpdateLog(QStringLiteral("Compiling File BlockStore ..."));
    // The compile is a stage of its own (state 3); a stop asked for during it
    // leaves no usable list (it is not complete) and stays for the dump to see.
    task.EnterStage(orvane::TASK_COMPILING);
    const int loaded = attached ? reader_->loadItem(table_.page, table_.bank, false, task.Context())
                                : int(orvane::RESULT_INCONSISTENT_FILE);
    task.EnterStage(orvane::TASK_RUNNING);

    const uint32_t blockSize = storage_->GetBlockSize();
    emit UpdateLog(QStringLiteral("Starting Object Dumping ..."));
    emit UpdateLog(QStringLiteral("Data Range :0:") + QString::number(end_));
    emit UpdateLog(QStringLiteral("Block Size :") + QString::number(blockSize));
    emit UpdateLog(QStringLiteral("Selected Path :") + QString::fromLocal8Bit(output_));

    uint64_t position = start_;
    const char* status = "Inconsistent File";
    if (loaded == orvane::RESULT_RECORDS_AVAILABLE) {
        storage_->SetStatus("Dumping File Blocks...");
        orvane::TaskContext dumpTask;
        dumpTask.line = log;
        dumpTask.progress = [this](int percent) { storage_->SetTaskProgress(percent); };
        dumpTask.stopRequested = [&task] { return task.StopRequested(); };
        orvane::ObjectDump dump(*reader_, *storage_);
        const orvane::ObjectDump::Result result =
            dump.Run(output_.toStdString(), start_, end_, orvane::ObjectDump::WholeBlocks, dumpTask);
        position = dump.position();
        for (const std::string& problem : dump.outcome().problems)
            emit UpdateLog(QStringLiteral("Written as zeros: ") + QString::fromLocal8Bit(problem.c_str()));
        status = statusOf(result, dump.outcome());
        if (result == orvane::ObjectDump::CannotWrite)
            emit UpdateLog(QStringLiteral("Cannot write the dump: ") + QString::fromLocal8Bit(dump.errorText().c_str()));
    } else if (!attached) {
        emit UpdateLog(QStringLiteral("Cannot read the stored file: ") + QString::fromLocal8Bit(reader_->lastErrorText().c_str()));
    } else {
        // Without a block list every block would read as zeros: nothing is written.
        emit UpdateLog(QStringLiteral("File Cannot Be Recovered RESULT_INCONSISTENT_FILE"));
    }
    emit UpdateLog(QStringLiteral("Saved Bytes :") + QString::number(position));
    storage_->SetStatus(status);
}
