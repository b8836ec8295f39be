#include "RefreshThread.h"

void RefreshThread::run()
{
    constexpr int kSlice = 50;   // sleep in slices so a stop is seen quickly
    while (!isInterruptionRequested()) {
        emit tick();
        for (int slept = 0; slept < periodMs_ && !isInterruptionRequested(); slept += kSlice)
            msleep(kSlice);
    }
}

void RefreshThread::stop()
{
    requestInterruption();
    wait();
}
