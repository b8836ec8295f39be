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
    const orvane::ContainerEngine& engine = storage_->Engine();
    auto cache = std::make_shared<BlockstoreCacheRows>();
    if (!engine.BlockstoreCacheFailed() && cache->Open(engine.BlockstoreCachePath(0)) == 0) {
        emit Loaded(cache, storage_->GetBlockstoreCount(), countsText(countCache(engine.BlockstoreCachePath(0))));
        return;
    }
    // No cache: the engine holds the records in memory, and the table shows a copy.
    auto records = std::make_shared<orvane::BlockRecordList>();
    storage_->LoadBlockstoreCache(0, records.get());
    const orvane::CompressionCounts counts = orvane::CompressionCounts::Of(*records);
    emit Loaded(std::make_shared<ListedBlockRecords>(records), storage_->GetBlockstoreCount(), countsText(counts.ByKind()));
}

// A chunk of records at a time, read straight into the chunk's memory: the
// whole cache is never held.
LoadBlockstoreThread::KindCounts LoadBlockstoreThread::countCache(const std::string& path)
{
    constexpr uint64_t kChunkRecords = 13797;   // about 1 MiB
    KindCounts byKind;
    orvane::FileHandle file;
    if (file.Open(path, orvane::FileHandle::ReadOnly, orvane::FileHandle::OpenExisting) != 0)
        return byKind;
    orvane::BlockRecordList chunk;
    for (uint64_t offset = 0;;) {
        chunk.Clear();
        const int64_t got = file.ReadAt(offset, chunk.Grow(kChunkRecords), kChunkRecords * orvane::BlockRecord::kSize);
        const uint64_t records = got > 0 ? uint64_t(got) / orvane::BlockRecord::kSize : 0;
        if (records == 0)
            break;
        chunk.Truncate(records);
        const orvane::CompressionCounts counts = orvane::CompressionCounts::Of(chunk);
        for (const auto& [kind, count] : counts.ByKind())
            byKind[kind] += count;
        offset += records * orvane::BlockRecord::kSize;
    }
    return byKind;
}

// As CompressionCounts::Text() words them: "LZ4 2, plain 1", or "none".
QString LoadBlockstoreThread::countsText(const KindCounts& byKind)
{
    QStringList parts;
    for (const auto& [kind, count] : byKind)
        parts << QString::fromStdString(orvane::CompressionCounts::KindName(kind)) + QLatin1Char(' ') + QString::number(count);
    return parts.isEmpty() ? QStringLiteral("none") : parts.join(QStringLiteral(", "));
}
