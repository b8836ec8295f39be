#pragma once
// What the screenshot tools share: waiting with the event loop turning, and
// saving a picture of a window once it has drawn itself.

#include <QApplication>
#include <QElapsedTimer>
#include <QWidget>
#include <cstdio>
#include <functional>

inline bool waitFor(const std::function<bool()>& done, int timeoutMs = 30000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

inline void settle(int milliseconds = 300)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Saves FOLDER/NAME.png and prints its path.
inline void save(QWidget& window, const QString& folder, const char* name, int settleMs = 300)
{
    settle(settleMs);
    const QString path = folder + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".png");
    window.grab().save(path);
    std::printf("%s\n", qPrintable(path));
}
