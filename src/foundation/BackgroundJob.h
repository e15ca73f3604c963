#pragma once
// One job at a time on a thread of its own, so that a loop can prepare its next
// block while the last one is written: a reader and a writer on two cores
// instead of one after the other. Jobs run in the order they are started.
//
// Used by one thread at a time. The destructor waits for the running job. A job
// that throws counts as failed.
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace aurovel {

class BackgroundJob {
public:
    BackgroundJob() = default;
    ~BackgroundJob();
    BackgroundJob(const BackgroundJob&) = delete;
    BackgroundJob& operator=(const BackgroundJob&) = delete;

    // Waits for the job before; when it (or any earlier one) failed, answers false
    // and starts nothing. Otherwise starts `job` and answers true.
    bool start(std::function<bool()> job);
    // Waits for the running job; answers whether every job so far succeeded.
    bool wait();

private:
    void run();

    std::mutex mLock;
    std::condition_variable mChanged;
    std::function<bool()> mJob;   // the job handed over, until the thread takes it
    bool mBusy = false;           // a job waits or runs
    bool mFailed = false;
    bool mStopping = false;
    std::thread mThread;          // started with the first job
};

} // namespace aurovel
