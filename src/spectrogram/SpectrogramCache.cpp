/*
 * Keeps computed spectrogram columns per band (track, frames per column, window size) in chunks of
 * kChunkColumns, filled by one worker thread. columns() runs on the caller's thread: it hands back
 * whatever is stored, queues chunks with gaps and wakes the worker. worker() pops the jobs, and
 * runJob() computes each column outside the lock, storing it only while the epoch is unchanged.
 * tracksDidChange() bumps the epoch and clears the columns an edit reached. Bands, queue, byte
 * count, epoch and known tracks are all guarded by mLock, and use counters choose what bandFor()
 * and evict() drop.
 */
#include "spectrogram/SpectrogramCache.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "spectrogram/SpectrogramAnalyzer.h"
#include "spectrogram/TrackChanges.h"

namespace aurovel {

SpectrogramCache::SpectrogramCache(TrackSource tracks) : mTrackSource(std::move(tracks))
{
    // The starting tracks count as known, so the first columns() call sees no change. mThread is
    // declared last, so every member the worker reads is constructed before it starts.
    mKnownTracks = mTrackSource ? mTrackSource() : nullptr;
    mThread = std::thread([this] { worker(); });
}

SpectrogramCache::~SpectrogramCache()
{
    stop();
}

void SpectrogramCache::stop()
{
    {
        std::lock_guard<std::mutex> lock(mLock);
        mStop = true;
        mQueue.clear();
    }
    mCondition.notify_all();
    // The ready callback runs on the worker, so stop() may be called there. Joining from that same
    // thread would throw, so it is skipped. A second stop() finds the thread no longer joinable.
    if (mThread.joinable() && mThread.get_id() != std::this_thread::get_id()) mThread.join();
}

void SpectrogramCache::setColumnsReadyCallback(std::function<void()> callback)
{
    std::lock_guard<std::mutex> lock(mLock);
    mReady = std::move(callback);
}

std::shared_ptr<SpectrogramCache::Band> SpectrogramCache::bandFor(uint32_t track, double framesPerColumn,
                                                                   int windowSize)
{
    // Bands match on exact framesPerColumn, so a zoom that differs by any amount gets its own
    // band.
    for (const auto& band : mBands)
        if (band->track == track && band->framesPerColumn == framesPerColumn && band->windowSize == windowSize) {
            band->lastUse = ++mUse;
            return band;
        }
    // At kMaxBands the band used least recently is dropped and its bytes are uncounted. Queued
    // jobs hold it by shared_ptr, so the Band object outlives its removal from mBands.
    if (mBands.size() >= kMaxBands) {
        auto oldest = std::min_element(mBands.begin(), mBands.end(),
                                       [](const auto& a, const auto& b) { return a->lastUse < b->lastUse; });
        for (const auto& [index, chunk] : (*oldest)->chunks)
            for (const auto& column : chunk.columns)
                if (column) mBytes -= column->size() * sizeof(float);
        mBands.erase(oldest);
    }
    auto band = std::make_shared<Band>();
    band->track = track;
    band->framesPerColumn = framesPerColumn;
    band->windowSize = windowSize;
    band->lastUse = ++mUse;
    mBands.push_back(band);
    return band;
}

void SpectrogramCache::columns(uint32_t track, double framesPerColumn, int windowSize, int64_t first, int64_t count,
                               std::vector<Column>& out)
{
    // Every slot starts null, so each early return answers "not ready" for all requested columns.
    out.assign(static_cast<size_t>(std::max<int64_t>(count, 0)), nullptr);
    if (count <= 0 || !std::isfinite(framesPerColumn) || framesPerColumn <= 0) return;
    // New tracks installed since the last look: drop what the edit touched first.
    if (mTrackSource) {
        bool changed;
        {
            std::lock_guard<std::mutex> lock(mLock);
            // This compares list pointers. A new list object counts as a change, and
            // tracksDidChange() then compares the individual track pointers.
            changed = mTrackSource() != mKnownTracks;
        }
        // tracksDidChange() takes mLock itself, so it is called with the lock released.
        if (changed) tracksDidChange();
    }
    bool queued = false;
    {
        std::lock_guard<std::mutex> lock(mLock);
        if (mStop) return;
        auto band = bandFor(track, framesPerColumn, windowSize);
        // Work queued for another zoom or window size of this track is no longer
        // drawn: forget it, so the columns asked for now come first.
        for (auto it = mQueue.begin(); it != mQueue.end();) {
            // Jobs of other tracks stay. A dropped job's chunk has its queued flag cleared so it
            // can be queued again later.
            if (it->band != band && it->band->track == track) {
                auto chunk = it->band->chunks.find(it->chunk);
                if (chunk != it->band->chunks.end()) chunk->second.queued = false;
                it = mQueue.erase(it);
            } else {
                ++it;
            }
        }
        // Negative indices are skipped, leaving their slots null. E.g. first = 40, count = 30:
        // columns 40..63 come from chunk 1 and 64..69 from chunk 2.
        for (int64_t i = std::max<int64_t>(first, 0); i < first + count;) {
            const int64_t chunkIndex = i / kChunkColumns;
            const int64_t chunkEnd = (chunkIndex + 1) * kChunkColumns;
            Chunk& chunk = band->chunks[chunkIndex];
            // Each request refreshes lastUse, so the chunks being drawn are the last that evict()
            // picks.
            chunk.lastUse = ++mUse;
            bool missing = false;
            for (; i < std::min(chunkEnd, first + count); ++i) {
                const Column& c = chunk.columns[static_cast<size_t>(i - chunkIndex * kChunkColumns)];
                out[static_cast<size_t>(i - first)] = c;
                if (!c) missing = true;
            }
            // The queued flag keeps a chunk from entering the queue twice.
            if (missing && !chunk.queued) {
                chunk.queued = true;
                mQueue.push_back({band, chunkIndex});
                queued = true;
                // With 1025 jobs the front one goes, so the queue holds at most kMaxQueuedChunks.
                if (mQueue.size() > kMaxQueuedChunks) {
                    // Far behind: forget the oldest wishes; they are asked again when drawn.
                    const Job& dropped = mQueue.front();
                    auto it = dropped.band->chunks.find(dropped.chunk);
                    if (it != dropped.band->chunks.end()) it->second.queued = false;
                    mQueue.pop_front();
                }
            }
        }
    }
    // Notifying after the lock is released lets the woken worker take it at once.
    if (queued) mCondition.notify_all();
}

SpectrogramCache::Column SpectrogramCache::column(uint32_t track, double framesPerColumn, int windowSize, int64_t index)
{
    std::vector<Column> out;
    columns(track, framesPerColumn, windowSize, index, 1, out);
    return out.empty() ? nullptr : out[0];
}

void SpectrogramCache::tracksDidChange()
{
    Tracks now = mTrackSource ? mTrackSource() : nullptr;
    std::lock_guard<std::mutex> lock(mLock);
    const Tracks before = mKnownTracks;
    if (now == before) return;
    mKnownTracks = now;
    ++mEpoch;   // whatever the worker computes from the old tracks is thrown away
    const size_t countBefore = before ? before->size() : 0;
    const size_t countNow = now ? now->size() : 0;
    for (auto& band : mBands) {
        const size_t t = band->track;
        std::optional<FrameRange> changed;
        if (t < countBefore && t < countNow) {
            // The same track pointer means the track is unchanged. Otherwise changedFrames() gives
            // the edited range, or nothing when it finds no difference.
            if ((*before)[t] == (*now)[t]) continue;
            changed = changedFrames(*(*before)[t], *(*now)[t]);
            if (!changed) continue;
        } else {
            // A track that appeared or vanished clears every column of the band, since this range
            // reaches past any column.
            changed = FrameRange{0, INT64_MAX / 4};
        }
        const double fpc = band->framesPerColumn;
        // Windows reach about half a window beyond a column's frames, so the range is widened by
        // that reach plus one column of slack. E.g. change [10000, 10100), fpc 100, window 2048:
        // reach 1025, columns 88 through 113.
        const double reach = band->windowSize / 2.0 + 1.0;
        // Columns whose analysed frames meet [start, end).
        const double firstColumn = std::floor((changed->start - reach) / fpc) - 1;
        const double lastColumn = std::ceil((changed->end + reach) / fpc) + 1;
        for (auto& [chunkIndex, chunk] : band->chunks) {
            const int64_t base = chunkIndex * kChunkColumns;
            // Chunks wholly outside the range are skipped without looking at their columns.
            if (base + kChunkColumns <= firstColumn || base > lastColumn) continue;
            for (int k = 0; k < kChunkColumns; ++k) {
                const double c = static_cast<double>(base + k);
                auto& column = chunk.columns[static_cast<size_t>(k)];
                // Emptied slots become null, so the next columns() call over them queues their
                // chunk again.
                if (column && c >= firstColumn && c <= lastColumn) {
                    mBytes -= column->size() * sizeof(float);
                    column.reset();
                }
            }
        }
    }
}

void SpectrogramCache::evict()
{
    // Evicting down to three quarters of kMaxBytes leaves room, so the next few stored columns do
    // not trigger it again at once.
    while (mBytes > kMaxBytes * 3 / 4) {
        Band* oldestBand = nullptr;
        int64_t oldestChunk = 0;
        uint64_t oldestUse = UINT64_MAX;
        for (const auto& band : mBands)
            for (const auto& [index, chunk] : band->chunks)
                if (!chunk.queued && chunk.lastUse < oldestUse) {
                    oldestUse = chunk.lastUse;
                    oldestBand = band.get();
                    oldestChunk = index;
                }
        // When only queued chunks remain, the loop stops even if the target is not met.
        if (!oldestBand) return;
        auto it = oldestBand->chunks.find(oldestChunk);
        for (const auto& column : it->second.columns)
            if (column) mBytes -= column->size() * sizeof(float);
        oldestBand->chunks.erase(it);
    }
}

bool SpectrogramCache::waitUntilIdle(double timeoutSeconds)
{
    std::unique_lock<std::mutex> lock(mLock);
    // mBusy covers a job that has left the queue but is still running, so an empty queue alone is
    // not idle. A stopped cache counts as idle.
    return mCondition.wait_for(lock, std::chrono::duration<double>(timeoutSeconds),
                               [this] { return mStop || (mQueue.empty() && !mBusy); });
}

void SpectrogramCache::worker()
{
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> lock(mLock);
            // The worker also wakes for notifications meant for waitUntilIdle(), and the predicate
            // sends it back to sleep.
            mCondition.wait(lock, [this] { return mStop || !mQueue.empty(); });
            if (mStop) break;
            job = mQueue.front();
            mQueue.pop_front();
            // mBusy is set in the same locked step as the pop, so a waiter never sees an empty
            // queue while a job is unaccounted for.
            mBusy = true;
        }
        try {
            runJob(job);
        } catch (...) {
            // A failed read leaves the chunk to be asked for again.
        }
        std::function<void()> ready;
        {
            std::lock_guard<std::mutex> lock(mLock);
            auto it = job.band->chunks.find(job.chunk);
            // Clearing the flag lets columns() queue the chunk again if slots are still null, e.g.
            // after an epoch change or a thrown read.
            if (it != job.band->chunks.end()) it->second.queued = false;
            mBusy = false;
            ready = mReady;
        }
        mCondition.notify_all();
        // The callback is copied under the lock and called outside it, so it can call into the
        // cache without deadlock.
        if (ready) ready();
    }
    std::lock_guard<std::mutex> lock(mLock);
    // On stop, mBusy is cleared and waiters are woken so waitUntilIdle() returns.
    mBusy = false;
    mCondition.notify_all();
}

void SpectrogramCache::runJob(const Job& job)
{
    Band& band = *job.band;
    Tracks tracks;
    uint64_t epoch;
    {
        std::lock_guard<std::mutex> lock(mLock);
        // Columns are computed from this snapshot. The epoch shows whether the tracks were
        // replaced meanwhile.
        tracks = mKnownTracks;
        epoch = mEpoch;
    }
    if (!tracks || band.track >= tracks->size()) return;
    const std::shared_ptr<AudioTrack> track = (*tracks)[band.track];
    // One analyzer per window size is kept on this thread across jobs, so the FFT set-up is not
    // rebuilt for each chunk.
    thread_local std::map<int, std::unique_ptr<SpectrogramAnalyzer>> analyzers;
    auto& analyzer = analyzers[band.windowSize];
    if (!analyzer) analyzer = std::make_unique<SpectrogramAnalyzer>(band.windowSize);
    const SpectrogramAnalyzer::Reader read = [&track](int64_t offset, int64_t count, float* out) -> int64_t {
        // A shorter vector leaves the rest of the window for analyse() to zero-fill.
        const std::vector<float> samples = track->sampleDataAtOffset(offset, count);
        const int64_t n = std::min<int64_t>(count, static_cast<int64_t>(samples.size()));
        if (n > 0) std::memcpy(out, samples.data(), static_cast<size_t>(n) * sizeof(float));
        return n;
    };
    const int64_t length = track->length();
    for (int k = 0; k < kChunkColumns; ++k) {
        const int64_t index = job.chunk * kChunkColumns + k;
        const double start = static_cast<double>(index) * band.framesPerColumn;
        {
            std::lock_guard<std::mutex> lock(mLock);
            if (mStop || mEpoch != epoch) return;
            auto it = band.chunks.find(job.chunk);
            if (it == band.chunks.end()) return;   // evicted
            // Filled slots are skipped, so a chunk queued again after a partial run computes only
            // its gaps.
            if (it->second.columns[static_cast<size_t>(k)]) continue;
        }
        // Columns starting at or past the track's end are not computed and stay null.
        if (start >= static_cast<double>(length)) break;
        auto values = std::make_shared<std::vector<float>>(static_cast<size_t>(analyzer->bins()));
        // The column is computed without the lock, so columns() keeps answering meanwhile. Stop,
        // epoch and chunk are all checked again afterwards.
        analyzer->column(read, start, band.framesPerColumn, values->data());
        std::lock_guard<std::mutex> lock(mLock);
        if (mStop || mEpoch != epoch) return;
        auto it = band.chunks.find(job.chunk);
        if (it == band.chunks.end()) return;
        auto& slot = it->second.columns[static_cast<size_t>(k)];
        // If the slot was filled meanwhile, the new values are discarded.
        if (slot) continue;
        mBytes += values->size() * sizeof(float);
        slot = std::move(values);
        mComputed.fetch_add(1);
        // evict() runs here with mLock held, as it requires.
        if (mBytes > kMaxBytes) evict();
    }
}

} // namespace aurovel
