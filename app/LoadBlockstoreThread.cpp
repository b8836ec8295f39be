#include "LoadBlockstoreThread.h"

#include <QStringList>
#include <map>

#include "BlockstoreCacheRows.h"
#include "CompressionCounts.h"
#include "FileHandle.h"

LoadBlockstoreThread::LoadBlockstoreThread(orvane::BackupStorage* storage)
    : TaskThread(orvane::Task::Stage::Reporting, QStringLiteral("Loading the blockstore table")), storage_(storage)
{
    static const int id = qRegisterMetaType<BlockRecordRowsPtr>("BlockRecordRowsPtr");
    (void)id;
}

// The table's loader reports no progress: it may run beside a task whose
// progress the window shows.
void LoadBlockstoreThread::work()
{
    orvane::CompressionCounts counts;
    auto cache = std::make_shared<BlockstoreCacheRows>();
    if (!storage_->BlockstoreCacheFailed() && cache->Open(storage_->GetBlockstoreCachePath(0)).ok()) {
        storage_->ForEachBlockstoreRecord(0, [&counts](const orvane::BlockRecord& record) { counts.Add(record); });
        emit Loaded(cache, storage_->GetBlockstoreCount(), QString::fromStdString(counts.Text()));
        return;
    }
    // No cache: the storage holds the records in memory, and the table shows a copy.
    auto records = std::make_shared<orvane::BlockRecordList>();
    storage_->LoadBlockstoreCache(0, records.get());
    counts = orvane::CompressionCounts::Of(*records);
    emit Loaded(std::make_shared<ListedBlockRecords>(records), storage_->GetBlockstoreCount(),
                QString::fromStdString(counts.Text()));
}
