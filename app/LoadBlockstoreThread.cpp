#include "LoadBlockstoreThread.h"

#include "WorkerGuard.h"

LoadBlockstoreThread::LoadBlockstoreThread(orvane::BackupStorage* storage) : storage_(storage)
{
    static const int id = qRegisterMetaType<BlockRecordListPtr>("BlockRecordListPtr");
    (void)id;
}

// The table's loader reports nothing to the engine's progress: it may run
// beside a task whose progress the window shows.
void LoadBlockstoreThread::run()
{
    orvane::app::RunGuarded(
        QStringLiteral("Loading the blockstore table"),
        [this] {
            auto records = std::make_shared<orvane::BlockRecordList>();
            storage_->LoadBlockstoreCache(0, records.get());
            emit Loaded(records, storage_->GetBlockstoreCount());
        },
        [this](const QString& line) { emit UpdateData(line); });
}
