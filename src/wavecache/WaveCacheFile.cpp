/*
 * getMin, called on the main thread, combines the windows of mCaches holding a range's start and
 * end, and queues a new window through createCacheWithOffset when the answer is missing or not
 * final. The worker takes queued windows from mRenderCaches under mLock, fills them from the
 * PeakSource in blocks and finalizes them. mCaches is main-thread only; the queue and mBusy are
 * shared under mLock, mCancelRender drops the current fill and mStopRequested ends the worker.
 */
#include "wavecache/WaveCacheFile.h"

#include <algorithm>
#include <chrono>

#include "wavecache/SoundDocumentWaveformCache.h"

namespace aurovel {

WaveCacheFile::WaveCacheFile(std::unique_ptr<const PeakSource> source) : mSource(std::move(source))
{
    mThread = std::thread([this] { renderThread(); });
}

WaveCacheFile::~WaveCacheFile()
{
    stopThread();
}

uint32_t WaveCacheFile::constrainZoom(uint32_t zoom)
{
    // Snaps to 1, 64 or 2048: 100 gives 64, 5000 gives 2048.
    if (zoom >= 2048) return 2048;
    if (zoom >= 64) return 64;
    return 1;
}

bool WaveCacheFile::query(const SoundDocumentWaveformCache& cache, double& min, double& max, int64_t from, int64_t to)
{
    from = std::max(from, cache.sourceOffset());
    to = std::min(to, cache.end());
    if (to <= from) return false;
    // Clamped to the window, made relative to its start, and capped at INT32_MAX frames.
    const int64_t count = std::min<int64_t>(to - from, INT32_MAX);
    return cache.getMin(min, max, from - cache.sourceOffset(), static_cast<int32_t>(count));
}

bool WaveCacheFile::getMin(double& min, double& max, bool& complete, int64_t offset, uint32_t framesPerQuery,
                           uint32_t track)
{
    const int64_t n = framesPerQuery == 0 ? 1 : framesPerQuery;
    complete = false;
    if (offset < 0) return false;
    // A range running past the end of the document is answered up to the end;
    // no cache will ever hold the frames beyond it.
    int64_t end = offset + n;
    if (mSource && offset < mSource->numFrames()) end = std::min(end, mSource->numFrames());
    // 100 frames a query look for 64-frame windows first, 10 frames for one-value-a-frame windows.
    const uint32_t wantedZoom = n > 62 ? 64 : 1;

    std::shared_ptr<SoundDocumentWaveformCache> c1, c2;
    auto search = [&](bool anyZoom) {
        for (const auto& cache : mCaches) {
            if (cache->track() != track || (!anyZoom && cache->zoom() != wantedZoom)) continue;
            // A later match overwrites an earlier one, so the newest window wins; a window holding
            // the offset never becomes c2.
            if (cache->contains(offset)) c1 = cache;
            else if (cache->contains(end)) c2 = cache;
        }
    };
    search(false);
    if (!c1) search(true);
    if (!c1) {
        createCacheWithOffset(offset, static_cast<uint32_t>(n), track);
        return false;
    }

    double lo = 100.0, hi = -100.0, partMin, partMax;
    bool answered = false;
    bool covered = false;
    if (query(*c1, partMin, partMax, offset, end)) {
        answered = true;
        lo = std::min(lo, partMin);
        hi = std::max(hi, partMax);
        // Rendered far enough to hold the end of the range (or of the cache)?
        bool reaches = false;
        const int64_t to = std::min(end, c1->end());
        // Asked again over the part inside c1 only to learn through reaches whether rendering got
        // that far.
        c1->getMin(partMin, partMax, offset - c1->sourceOffset(),
                   static_cast<int32_t>(std::min<int64_t>(to - offset, INT32_MAX)), &reaches);
        covered = reaches && end <= c1->end();
    }
    if (c2 && query(*c2, partMin, partMax, c2->sourceOffset(), end)) {
        bool reaches = false;
        c2->getMin(partMin, partMax, 0, static_cast<int32_t>(std::min<int64_t>(end - c2->sourceOffset(), INT32_MAX)),
                   &reaches);
        // c2 counts only when it starts no later than c1 ends, leaving no gap.
        if (answered && !covered && c2->sourceOffset() <= c1->end()) covered = reaches;
        answered = true;
        lo = std::min(lo, partMin);
        hi = std::max(hi, partMax);
    }
    if (!answered) {
        createCacheWithOffset(offset, static_cast<uint32_t>(n), track);
        return false;
    }
    min = lo;
    max = hi;
    // Final only if c1 is fine enough: at 10 frames a query a 64-frame window fails, so a finer
    // one is requested.
    complete = covered && c1->zoom() <= n + 1;
    if (!complete) createCacheWithOffset(offset, static_cast<uint32_t>(n), track);
    return true;
}

void WaveCacheFile::createCacheWithOffset(int64_t offset, uint32_t framesPerQuery, uint32_t track)
{
    if (!mSource || track >= mSource->countOfTracks()) return;
    // 100 frames a query give zoom 1, 200 give 64, and 5000 give 2048 and stop here.
    const uint32_t zoom = constrainZoom(framesPerQuery / 2);
    if (zoom >= 512) return;   // coarse views are served by the clips' own peaks
    // Zoom 64 spans 2,097,152 frames, starting 349,525 before the offset; zoom 1 spans 32,768.
    const int64_t span = static_cast<int64_t>(zoom) * 32768;
    int64_t start = std::max<int64_t>(0, offset - span / 6);
    int64_t end = std::min(offset + span, mSource->numFrames());

    // A window that holds the offset is there already, filled or being filled:
    // asking again would only add slivers beyond it.
    for (const auto& cache : mCaches)
        if (cache->zoom() == zoom && cache->track() == track && cache->contains(offset)) return;
    for (const auto& cache : mCaches) {
        if (cache->zoom() != zoom || cache->track() != track) continue;
        // An existing window holding the start moves the start to its end; one holding the end
        // moves the end to its start.
        if (cache->contains(start)) start = cache->end();
        if (cache->sourceOffset() < end && end <= cache->end()) end = cache->sourceOffset();
        // Example: a request 0 to 1000 around offset 800 with a window 300 to 500 becomes 500 to
        // 1000.
        if (start < end && start <= cache->sourceOffset() && cache->end() <= end) {
            // An existing window inside the request: keep the gap that holds the offset.
            if (offset < cache->sourceOffset()) end = cache->sourceOffset();
            else start = cache->end();
        }
        if (start >= end) return;
    }
    if (start >= end) return;

    auto cache = std::make_shared<SoundDocumentWaveformCache>(zoom, start, end - start, track);
    mCaches.push_back(cache);
    // The oldest window is dropped; if still queued, the queue's shared pointer keeps it alive and
    // it is still filled.
    if (mCaches.size() > kMaxCaches) mCaches.erase(mCaches.begin());
    {
        std::lock_guard<std::mutex> lock(mLock);
        mCancelRender = false;
        mRenderCaches.push_back(cache);
    }
    mCondition.notify_all();
}

void WaveCacheFile::reload()
{
    // Abandons the window being filled; the worker clears the flag once it has finalized it.
    mCancelRender = true;
    mCaches.clear();
    {
        std::lock_guard<std::mutex> lock(mLock);
        mRenderCaches.clear();
    }
    mCondition.notify_all();
}

void WaveCacheFile::stopThread()
{
    mCancelRender = true;
    mStopRequested = true;
    {
        std::lock_guard<std::mutex> lock(mLock);
        mRenderCaches.clear();
    }
    mCondition.notify_all();
    // Not joined from the worker thread itself, which cannot join itself.
    if (mThread.joinable() && mThread.get_id() != std::this_thread::get_id()) mThread.join();
}

bool WaveCacheFile::waitUntilIdle(double timeoutSeconds)
{
    std::unique_lock<std::mutex> lock(mLock);
    return mCondition.wait_for(lock, std::chrono::duration<double>(timeoutSeconds),
                               [this] { return mRenderCaches.empty() && !mBusy; });
}

void WaveCacheFile::renderThread()
{
    while (!mStopRequested) {
        std::shared_ptr<SoundDocumentWaveformCache> cache;
        {
            std::unique_lock<std::mutex> lock(mLock);
            mCondition.wait(lock, [this] { return mStopRequested || !mRenderCaches.empty(); });
            if (mStopRequested) break;
            cache = mRenderCaches.front();
            mRenderCaches.pop_front();
            // Set in the same locked step as the pop, so waitUntilIdle never sees an empty queue
            // while a window is in hand.
            mBusy = true;
        }
        constexpr int64_t kBlock = 16384;
        for (int64_t done = 0; done < cache->numFrames() && !mCancelRender && !mStopRequested;) {
            // A 40,000-frame window is read as 16,384, 16,384 and 7,232 frames.
            const int32_t n = static_cast<int32_t>(std::min(kBlock, cache->numFrames() - done));
            auto samples = mSource->sampleDataAtOffset(cache->sourceOffset() + done, n,
                                                         static_cast<int32_t>(cache->track()));
            if (!samples) break;   // the track is gone
            samples->resize(static_cast<size_t>(n), 0.0f);   // a shorter track reads as silence
            cache->appendFloatData(*samples);
            done += n;
        }
        // Finalized even when cancelled or stopped part way.
        cache->finalize();
        cache.reset();
        {
            std::lock_guard<std::mutex> lock(mLock);
            // Cleared before the next window, so one cancel abandons only the window being filled.
            mCancelRender = false;
            mBusy = false;
        }
        mCondition.notify_all();
    }
    std::lock_guard<std::mutex> lock(mLock);
    mBusy = false;
    mCondition.notify_all();
}

} // namespace aurovel
