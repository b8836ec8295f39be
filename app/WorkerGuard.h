#pragma once
// What escapes a worker's operation must not end the program: QThread::run
// lets an exception through to std::terminate. The guard runs the body, and
// anything thrown becomes one log line; the body's scoped state is released
// on the way out, and the caller goes on (TaskThread finishes its task).

#include <QString>
#include <exception>
#include <functional>

namespace orvane::app {

inline void RunGuarded(const QString& operation, const std::function<void()>& body,
                       const std::function<void(const QString&)>& log)
{
    try {
        body();
    } catch (const std::exception& error) {
        log(operation + QStringLiteral(" ended early: ") + QString::fromLocal8Bit(error.what()));
    } catch (...) {
        log(operation + QStringLiteral(" ended early on an unknown error."));
    }
}

} // namespace orvane::app
