#pragma once
// The main run loop driven by Qt's event loop: work posted from any thread runs
// on the GUI thread, timers are QTimers. Install it (RunLoop::setMain) after the
// QApplication exists and before any worker thread starts.
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "foundation/RunLoop.h"

class QObject;
class QTimer;

namespace aurovel {

class QtRunLoop : public RunLoop {
public:
    QtRunLoop();   // bound to the calling (GUI) thread
    ~QtRunLoop() override;

    void post(Task task) override;
    TimerId addTimer(double seconds, bool repeats, Task task) override;
    void cancelTimer(TimerId id) override;
    std::thread::id thread() const override { return mThread; }

private:
    std::thread::id mThread;
    std::unique_ptr<QObject> mContext;   // receives posted work; lives on the GUI thread
    std::map<TimerId, QTimer*> mTimers;
    TimerId mNextTimer = 1;
};

} // namespace aurovel
