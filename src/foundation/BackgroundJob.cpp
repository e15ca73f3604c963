#include "foundation/BackgroundJob.h"

namespace aurovel {

BackgroundJob::~BackgroundJob()
{
    {
        std::unique_lock<std::mutex> lock(mLock);
        mChanged.wait(lock, [this] { return !mBusy; });
        mStopping = true;
    }
    mChanged.notify_all();
    if (mThread.joinable()) mThread.join();
}

bool BackgroundJob::start(std::function<bool()> job)
{
    // Made before anything is handed over, so that a thread that cannot be made
    // leaves nothing waiting.
    if (!mThread.joinable()) mThread = std::thread([this] { run(); });
    {
        std::unique_lock<std::mutex> lock(mLock);
        mChanged.wait(lock, [this] { return !mBusy; });
        if (mFailed) return false;
        mJob = std::move(job);
        mBusy = true;
    }
    mChanged.notify_all();
    return true;
}

bool BackgroundJob::wait()
{
    std::unique_lock<std::mutex> lock(mLock);
    mChanged.wait(lock, [this] { return !mBusy; });
    return !mFailed;
}

void BackgroundJob::run()
{
    std::unique_lock<std::mutex> lock(mLock);
    for (;;) {
        mChanged.wait(lock, [this] { return mJob || mStopping; });
        if (!mJob) return;
        std::function<bool()> job = std::move(mJob);
        mJob = nullptr;
        lock.unlock();
        bool ok = false;
        try {
            ok = job();
        } catch (...) {
            ok = false;
        }
        job = nullptr;   // what the job holds goes before the caller hears it is done
        lock.lock();
        if (!ok) mFailed = true;
        mBusy = false;
        mChanged.notify_all();
    }
}

} // namespace aurovel
