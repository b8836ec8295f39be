#pragma once
// The main window's 500 ms refresh of progress, status text and scan counters.

#include "RefreshThread.h"

class UpdateScreenThread : public RefreshThread {
    Q_OBJECT
public:
    UpdateScreenThread() : RefreshThread(500) { connect(this, &RefreshThread::tick, this, &UpdateScreenThread::update_interface, Qt::DirectConnection); }
    // The tick reaches this class's signal: the thread stops before this part is gone.
    ~UpdateScreenThread() override { stop(); }

signals:
    void update_interface();
};
