#pragma once
// The explorer's 800 ms refresh of its status text and progress.

#include "RefreshThread.h"

class UpdateInterfaceThread : public RefreshThread {
    Q_OBJECT
public:
    UpdateInterfaceThread() : RefreshThread(800) { connect(this, &RefreshThread::tick, this, &UpdateInterfaceThread::update_interface, Qt::DirectConnection); }

signals:
    void update_interface();
};
