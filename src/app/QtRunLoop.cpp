/*
 * Adapts RunLoop to Qt. post() queues work to a QObject made on the constructing thread. Each
 * timer is a QTimer kept in mTimers under a rising id until it fires once or is cancelled.
 */
#include "app/QtRunLoop.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <cmath>

#include "foundation/Log.h"

namespace aurovel {

QtRunLoop::QtRunLoop() : mThread(std::this_thread::get_id()), mContext(std::make_unique<QObject>()) {}

QtRunLoop::~QtRunLoop()
{
    // Timers still pending are deleted outright, and their connections go with them.
    for (auto& [id, timer] : mTimers) delete timer;
}

void QtRunLoop::post(Task task)
{
    // Queued to the context object's thread (the GUI thread), in posting order.
    QMetaObject::invokeMethod(
        mContext.get(),
        [task = std::move(task)] {
            try {
                // An exception from a task is logged and swallowed, so it never reaches Qt's event
                // loop.
                task();
            } catch (...) {
                Log::write("Exception caught in posted task");
            }
        },
        Qt::QueuedConnection);
}

RunLoop::TimerId QtRunLoop::addTimer(double seconds, bool repeats, Task task)
{
    const TimerId id = mNextTimer++;
    auto* timer = new QTimer();
    timer->setSingleShot(!repeats);
    // Seconds become whole milliseconds, clamped to 0…2e9 so the int cast cannot overflow. NaN or
    // infinity gives 0, and 0.25 s gives 250 ms.
    const double ms = std::isfinite(seconds) ? std::clamp(seconds * 1000.0, 0.0, 2.0e9) : 0.0;
    timer->setInterval(static_cast<int>(ms));
    QObject::connect(timer, &QTimer::timeout, timer, [this, id, repeats, task = std::move(task)] {
        // A one-shot timer leaves the map before its task runs, so a cancelTimer(id) made inside
        // the task finds nothing.
        if (!mTimers.count(id)) return;
        if (!repeats) {
            // Fire once; the timer is released after this turn.
            QTimer* done = mTimers[id];
            mTimers.erase(id);
            done->deleteLater();
        }
        task();
    });
    mTimers[id] = timer;
    timer->start();
    return id;
}

void QtRunLoop::cancelTimer(TimerId id)
{
    auto it = mTimers.find(id);
    if (it == mTimers.end()) return;
    it->second->stop();
    it->second->deleteLater();
    mTimers.erase(it);
}

} // namespace aurovel
