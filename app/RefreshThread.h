#pragma once
// Wakes a window periodically: emits its tick, then sleeps for the period,
// until interruption is requested.

#include <QThread>

class RefreshThread : public QThread {
    Q_OBJECT
public:
    explicit RefreshThread(int periodMs) : periodMs_(periodMs) {}
    ~RefreshThread() override { stop(); }
    void stop();

signals:
    void tick();

protected:
    void run() override;

private:
    int periodMs_;
};
