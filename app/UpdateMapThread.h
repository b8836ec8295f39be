#pragma once
// The main window's once-a-second refresh of the data map.

#include "RefreshThread.h"

class UpdateMapThread : public RefreshThread {
    Q_OBJECT
public:
    UpdateMapThread() : RefreshThread(1000) { connect(this, &RefreshThread::tick, this, &UpdateMapThread::update_map, Qt::DirectConnection); }
    // The tick reaches this class's signal: the thread stops before this part is gone.
    ~UpdateMapThread() override { stop(); }

signals:
    void update_map();
};
