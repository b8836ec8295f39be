#include "LoadBlockstoreThread.h"

LoadBlockstoreThread::LoadBlockstoreThread(orvane::BackupStorage* storage) : storage_(storage)
{
    static const int id = qRegisterMetaType<BlockRecordListPtr>("BlockRecordListPtr");
    (void)id;
}

void LoadBlockstoreThread::run()
{
    auto records = std::make_shared<orvane::BlockRecordList>();
    storage_->LoadBlockstoreCache(0, records.get());
    emit Loaded(records, storage_->GetBlockstoreCount());
}
