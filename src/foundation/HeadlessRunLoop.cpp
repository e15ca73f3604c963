#include "foundation/RunLoop.h"

#include "foundation/Log.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

namespace aurovel {

namespace {
using SteadyClock = std::chrono::steady_clock;
using TimePoint = SteadyClock::time_point;

// Seconds as a clock duration; NaN and negative values become zero and huge
// ones are capped at about thirty years so the arithmetic cannot overflow.
SteadyClock::duration durationFromSeconds(double seconds)
{
    constexpr double kMaximumSeconds = 1.0e9;
    if (!(seconds > 0.0)) seconds = 0.0;
    if (seconds > kMaximumSeconds) seconds = kMaximumSeconds;
    return std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(seconds));
}

// Longest wait between checks of a runUntil() condition that nothing posts about.
constexpr auto kConditionPollInterval = std::chrono::milliseconds(10);
} // namespace

struct HeadlessRunLoop::Impl {
    struct Timer {
        TimePoint due;
        SteadyClock::duration interval;
        bool repeats;
        std::shared_ptr<Task> task;
    };

    std::thread::id thread;
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Task> tasks;
    std::map<TimerId, Timer> timers;
    std::set<std::pair<TimePoint, TimerId>> schedule;   // (due, id), earliest first
    TimerId nextTimerId = 1;
    bool stopRequested = false;

    // Caller holds the mutex.
    void unschedule(TimerId id)
    {
        auto it = timers.find(id);
        if (it == timers.end()) return;
        schedule.erase({it->second.due, id});
        timers.erase(it);
    }

    // Caller holds the mutex. The time of the next timer, or `limit` if sooner.
    TimePoint nextWake(TimePoint limit) const
    {
        if (!schedule.empty() && schedule.begin()->first < limit) return schedule.begin()->first;
        return limit;
    }
};

HeadlessRunLoop::HeadlessRunLoop() : mImpl(new Impl)
{
    mImpl->thread = std::this_thread::get_id();
}

HeadlessRunLoop::~HeadlessRunLoop()
{
    delete mImpl;
}

void HeadlessRunLoop::post(Task task)
{
    if (!task) return;
    {
        std::lock_guard<std::mutex> lock(mImpl->mutex);
        mImpl->tasks.push_back(std::move(task));
    }
    mImpl->wake.notify_all();
}

RunLoop::TimerId HeadlessRunLoop::addTimer(double seconds, bool repeats, Task task)
{
    if (!task) return 0;
    Impl::Timer timer;
    timer.interval = durationFromSeconds(seconds);
    timer.due = SteadyClock::now() + timer.interval;
    timer.repeats = repeats;
    timer.task = std::make_shared<Task>(std::move(task));
    TimerId id;
    {
        std::lock_guard<std::mutex> lock(mImpl->mutex);
        id = mImpl->nextTimerId++;
        mImpl->schedule.insert({timer.due, id});
        mImpl->timers.emplace(id, std::move(timer));
    }
    mImpl->wake.notify_all();
    return id;
}

void HeadlessRunLoop::cancelTimer(TimerId id)
{
    std::lock_guard<std::mutex> lock(mImpl->mutex);
    mImpl->unschedule(id);
}

std::thread::id HeadlessRunLoop::thread() const
{
    return mImpl->thread;
}

int HeadlessRunLoop::processPending()
{
    if (std::this_thread::get_id() != mImpl->thread) {
        Log::write("HeadlessRunLoop::processPending called off the loop's thread");
        return 0;
    }

    // Only the tasks present now run in this turn; what they post waits for the next.
    std::deque<Task> tasks;
    std::vector<TimerId> dueTimers;
    const TimePoint now = SteadyClock::now();
    {
        std::lock_guard<std::mutex> lock(mImpl->mutex);
        tasks.swap(mImpl->tasks);
        for (const auto& [due, id] : mImpl->schedule) {
            if (due > now) break;
            dueTimers.push_back(id);
        }
    }

    int ran = 0;
    for (Task& task : tasks) {
        task();
        ++ran;
    }

    // Each timer fires at most once per turn, in order of due time. A timer is
    // looked up again right before it fires, so one cancelled by an earlier task
    // or timer of this turn does not fire.
    for (TimerId id : dueTimers) {
        std::shared_ptr<Task> task;
        {
            std::lock_guard<std::mutex> lock(mImpl->mutex);
            auto it = mImpl->timers.find(id);
            if (it == mImpl->timers.end()) continue;
            Impl::Timer& timer = it->second;
            task = timer.task;
            if (timer.repeats) {
                mImpl->schedule.erase({timer.due, id});
                // Keep the cadence, but skip firings missed while the loop was busy.
                timer.due += timer.interval;
                if (timer.due <= now) timer.due = now + timer.interval;
                mImpl->schedule.insert({timer.due, id});
            } else {
                mImpl->unschedule(id);
            }
        }
        (*task)();
        ++ran;
    }
    return ran;
}

void HeadlessRunLoop::runFor(double seconds)
{
    if (std::this_thread::get_id() != mImpl->thread) {
        Log::write("HeadlessRunLoop::runFor called off the loop's thread");
        return;
    }
    const TimePoint deadline = SteadyClock::now() + durationFromSeconds(seconds);
    for (;;) {
        processPending();
        std::unique_lock<std::mutex> lock(mImpl->mutex);
        if (mImpl->stopRequested) {
            mImpl->stopRequested = false;
            return;
        }
        if (SteadyClock::now() >= deadline) return;
        if (mImpl->tasks.empty()) {
            mImpl->wake.wait_until(lock, mImpl->nextWake(deadline));
        }
    }
}

bool HeadlessRunLoop::runUntil(const std::function<bool()>& done, double timeoutSeconds)
{
    if (std::this_thread::get_id() != mImpl->thread) {
        Log::write("HeadlessRunLoop::runUntil called off the loop's thread");
        return done();
    }
    const TimePoint deadline = SteadyClock::now() + durationFromSeconds(timeoutSeconds);
    for (;;) {
        processPending();
        if (done()) return true;
        std::unique_lock<std::mutex> lock(mImpl->mutex);
        if (mImpl->stopRequested) {
            mImpl->stopRequested = false;
            lock.unlock();
            return done();
        }
        const TimePoint now = SteadyClock::now();
        if (now >= deadline) {
            lock.unlock();
            return done();
        }
        if (mImpl->tasks.empty()) {
            mImpl->wake.wait_until(lock, mImpl->nextWake(std::min(deadline, now + kConditionPollInterval)));
        }
    }
}

void HeadlessRunLoop::stop()
{
    {
        std::lock_guard<std::mutex> lock(mImpl->mutex);
        mImpl->stopRequested = true;
    }
    mImpl->wake.notify_all();
}

} // namespace aurovel
