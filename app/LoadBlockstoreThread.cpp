#include "LoadBlockstoreThread.h"

#include "CompressionCounts.h"


LoadBlockstoreThread::LoadBlockstoreThread(orvane::BackupStorage* storage)
    : TaskThread(orvane::Task::Stage::Reporting, QStringLiteral("Loading the blockstore table")), storage_(storage)
{
    static const int id = qRegisterMetaType<BlockRecordListPtr>("BlockRecordListPtr");
    (void)id;
}

// The table's loader reports no progress: it may run beside a task whose
// progress the window shows.
void LoadBlockstoreThread::work()
{
    auto records = std::make_shared<orvane::BlockRecordList>();
    storage_->LoadBlockstoreCache(0, records.get());
    const QString counts = QString::fromStdString(orvane::CompressionCounts::Of(*records).Text());
    emit Loaded(records, storage_->GetBlockstoreCount(), counts);
}
