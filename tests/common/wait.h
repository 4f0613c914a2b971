// Runs the event loop until a condition holds or the time is up.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

namespace tmtest {

// True when the condition held before timeoutMs ran out.
template <typename Condition>
bool waitFor(Condition condition, int timeoutMs = 3000)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

// Lets the event loop run for a while.
inline void spin(int ms)
{
    waitFor([] { return false; }, ms);
}

// Runs the application's event loop until something quits it; false when
// timeoutMs ran out first. A quit left posted for a later loop is dropped.
inline bool execUntilQuit(int timeoutMs)
{
    bool timedOut = false;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&] {
        timedOut = true;
        QCoreApplication::exit(2);
    });
    guard.start(timeoutMs);
    QCoreApplication::exec();
    QCoreApplication::removePostedEvents(QCoreApplication::instance(), QEvent::Quit);
    return !timedOut;
}

} // namespace tmtest
