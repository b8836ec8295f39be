#pragma once
// The explorer's 800 ms refresh of its status text and progress.

#include "RefreshThread.h"

class UpdateInterfaceThread : public RefreshThread {
    Q_OBJECT
public:
    UpdateInterfaceThread() : RefreshThread(800) { connect(this, &RefreshThread::tick, this, &UpdateInterfaceThread::update_interface, Qt::DirectConnection); }
    // The tick reaches this class's signal: the thread stops before this part is gone.
    ~UpdateInterfaceThread() override { stop(); }

signals:
    void update_interface();
};
