/*
 * Builds and serves min/max peak entries for drawing. Samples arrive through appendFloatData or
 * appendInt16Data. With a zoom above 1, appendBlockLocked reduces each whole block of zoom frames
 * to a 16-bit (min, max) pair in mData. A trailing partial block waits in mExcess until later
 * samples fill it or finalize() reduces it as a short block. Readers take the same recursive lock
 * and first call catchUpLocked, so a cut made by subdataWithOffset from an unfinished cache keeps
 * copying its parent's newer entries until it has all it wants or the parent finishes.
 */
#include "wavecache/WaveformCache.h"

#include <algorithm>
#include <atomic>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <cmath>

#include "foundation/Log.h"

namespace aurovel {

WaveformCache::WaveformCache(uint32_t zoom) : mZoom(zoom) {}

WaveformCache::~WaveformCache() = default;

// NaN maps to 0 and values beyond ±1 are clamped before scaling, so the result lies in
// -32767..32767; lrint rounds to nearest, e.g. 0.25 gives lrint(8191.75) = 8192.
int16_t WaveformCache::toInt16(float x)
{
    if (std::isnan(x)) return 0;
    x = std::clamp(x, -1.0f, 1.0f);
    return static_cast<int16_t>(std::lrint(x * 32767.0f));
}

void WaveformCache::appendBlockLocked(const float* block, size_t count)
{
    // NaN counts as 0. The compiler does not vectorise a min/max reduction over
    // floats by itself, so the SSE version is written out.
    float lo = 100.0f, hi = -100.0f;
    size_t i = 0;
#if defined(__SSE2__)
    // Four lanes keep separate running minima and maxima over groups of four samples; the count %
    // 4 leftovers go through the scalar loop below, which does all the work when SSE2 is absent.
    __m128 vlo = _mm_set1_ps(lo), vhi = _mm_set1_ps(hi);
    for (; i + 4 <= count; i += 4) {
        __m128 x = _mm_loadu_ps(block + i);
        // cmpord is all ones in non-NaN lanes and zero in NaN lanes, so the AND turns each NaN
        // into 0.0 before it reaches min/max.
        x = _mm_and_ps(x, _mm_cmpord_ps(x, x));
        vlo = _mm_min_ps(vlo, x);
        vhi = _mm_max_ps(vhi, x);
    }
    float lanes[4];
    _mm_storeu_ps(lanes, vlo);
    // Folds the four lane minima, then the maxima, into the scalar lo and hi that the tail loop
    // continues from.
    for (float v : lanes) lo = v < lo ? v : lo;
    _mm_storeu_ps(lanes, vhi);
    for (float v : lanes) hi = v > hi ? v : hi;
#endif
    for (; i < count; ++i) {
        float x = block[i];
        // x == x is false only for NaN, matching the SIMD masking.
        x = x == x ? x : 0.0f;
        lo = x < lo ? x : lo;
        hi = x > hi ? x : hi;
    }
    // One entry per block, minimum first, which getMin reads back as mData[2i] and mData[2i+1].
    mData.push_back(toInt16(lo));
    mData.push_back(toInt16(hi));
}

namespace {
// One switch for every cache in the process; appends read it without any cache's lock.
std::atomic<bool> gBuildingEnabled{true};
} // namespace

void WaveformCache::setBuildingEnabled(bool enabled)
{
    gBuildingEnabled = enabled;
}

bool WaveformCache::buildingEnabled()
{
    return gBuildingEnabled;
}

void WaveformCache::appendFloatData(const float* samples, size_t count)
{
    if (!gBuildingEnabled) return;
    // Without a block size nothing is stored; getMin and length then treat the cache as empty.
    if (mZoom == 0) {
        Log::write("-[WaveformCache appendFloatData] zoom == 0");
        return;
    }
    std::lock_guard<std::recursive_mutex> lock(mLock);
    if (mZoom == 1) {
        for (size_t i = 0; i < count; ++i) mData.push_back(toInt16(samples[i]));
        return;
    }
    size_t used = 0;
    // A pending partial block is topped up first so blocks stay aligned across calls. Example with
    // zoom 512, 500 pending and count 100: used = 12 completes a block, the loop emits nothing,
    // and the last 88 samples become the new excess.
    if (!mExcess.empty()) {
        used = std::min(count, static_cast<size_t>(mZoom) - mExcess.size());
        mExcess.insert(mExcess.end(), samples, samples + used);
        if (mExcess.size() < mZoom) return;
        appendBlockLocked(mExcess.data(), mExcess.size());
        mExcess.clear();
    }
    for (; used + mZoom <= count; used += mZoom) appendBlockLocked(samples + used, mZoom);
    // The excess becomes the tail shorter than one block, possibly empty.
    mExcess.assign(samples + used, samples + count);
}

void WaveformCache::appendInt16Data(const int16_t* samples, size_t count)
{
    if (!gBuildingEnabled) return;
    if (mZoom == 0) {
        Log::write("-[WaveformCache appendFloatData] zoom == 0");
        return;
    }
    std::lock_guard<std::recursive_mutex> lock(mLock);
    if (mZoom == 1) {
        mData.insert(mData.end(), samples, samples + count);
        return;
    }
    size_t start = 0;
    // Whole blocks are reduced in 16-bit only when no float excess is pending; otherwise every
    // sample goes through appendFloatData so it joins the pending block in order.
    if (mExcess.empty()) {
        for (; start + mZoom <= count; start += mZoom) {
            int16_t lo = 32767, hi = -32768;
            const int16_t* block = samples + start;
            for (uint32_t i = 0; i < mZoom; ++i) {
                lo = std::min(lo, block[i]);
                hi = std::max(hi, block[i]);
            }
            mData.push_back(lo);
            mData.push_back(hi);
        }
    }
    // A partial block waits, as floats, for more samples or for finalize().
    if (start < count) {
        // The remainder is scaled by 1/32767 and buffered by appendFloatData, which takes the lock
        // already held here thanks to the recursive mutex; -32768 lands just below -1.0 and is
        // later clamped to -32767.
        std::vector<float> rest(count - start);
        for (size_t i = 0; i < rest.size(); ++i) rest[i] = static_cast<float>(samples[start + i]) / 32767.0f;
        appendFloatData(rest.data(), rest.size());
    }
}

void WaveformCache::finalize()
{
    std::lock_guard<std::recursive_mutex> lock(mLock);
    // A leftover partial block becomes a last entry covering fewer than zoom frames.
    if (!mExcess.empty() && mZoom > 1) appendBlockLocked(mExcess.data(), mExcess.size());
    mExcess.clear();
    mFinished = true;
}

bool WaveformCache::isFinished() const
{
    std::lock_guard<std::recursive_mutex> lock(mLock);
    catchUpLocked();
    return mFinished;
}

void WaveformCache::catchUpLocked() const
{
    if (!mParent) return;
    const size_t have = mData.size() / valuesPerEntry();
    bool parentFinished;
    {
        // The parent's lock is taken while this cut's is held, and the parent catches up first, so
        // a chain of cuts pulls entries through from the cache being appended to.
        std::lock_guard<std::recursive_mutex> parentLock(mParent->mLock);
        mParent->catchUpLocked();
        parentFinished = mParent->mFinished;
        const size_t parentEntries = mParent->mData.size() / valuesPerEntry();
        // Copies parent entries from mParentFirst + have up to mParentFirst + mWanted, bounded by
        // what the parent has. Example: mParentFirst 10, mWanted 5, have 2, parent has 14: entries
        // 12 and 13 are appended.
        const size_t end = std::min(parentEntries, mParentFirst + mWanted);
        const size_t from = mParentFirst + have;
        if (end > from) {
            mData.insert(mData.end(), mParent->mData.begin() + static_cast<std::ptrdiff_t>(from * valuesPerEntry()),
                         mParent->mData.begin() + static_cast<std::ptrdiff_t>(end * valuesPerEntry()));
        }
    }
    // Once finished, the parent is released and later calls return at once.
    if (parentFinished || mData.size() / valuesPerEntry() >= mWanted) {
        mFinished = true;
        mParent.reset();
    }
}

// The start is rounded down and the end up to entries. Example with zoom 512, offset 1000, count
// 100: first = 1, wantedLast = ceil(1100 / 512) = 3, so entries 1 and 2 are scanned. A count of 0
// at an offset that is a multiple of zoom gives first == last and returns false.
bool WaveformCache::getMin(double& min, double& max, int64_t offset, int32_t count, bool* covered) const
{
    if (covered) *covered = false;
    if (mZoom == 0) return false;
    if (offset < 0) {
        Log::write("Offset < 0");
        return false;
    }
    if (count < 0) {
        Log::write("NumFrames < 0");
        return false;
    }
    std::lock_guard<std::recursive_mutex> lock(mLock);
    catchUpLocked();
    const size_t entries = mData.size() / valuesPerEntry();
    if (entries == 0) return false;
    const uint64_t first = static_cast<uint64_t>(offset) / mZoom;
    const uint64_t wantedLast = (static_cast<uint64_t>(offset) + static_cast<uint64_t>(count) + mZoom - 1) / mZoom;
    const uint64_t last = std::min<uint64_t>(wantedLast, entries);
    if (first >= entries || first >= last) return false;

    int lo = 32767, hi = -32768;
    // With zoom 1 each value serves as both minimum and maximum.
    if (mZoom == 1) {
        for (uint64_t i = first; i < last; ++i) {
            lo = std::min<int>(lo, mData[i]);
            hi = std::max<int>(hi, mData[i]);
        }
    } else {
        for (uint64_t i = first; i < last; ++i) {
            lo = std::min<int>(lo, mData[2 * i]);
            hi = std::max<int>(hi, mData[2 * i + 1]);
        }
    }
    min = lo / 32767.0;
    max = hi / 32767.0;
    // covered stays false when entries ran out before wantedLast while more may still be appended.
    if (covered) *covered = last == wantedLast || mFinished;
    return true;
}

// The start is rounded to the nearest entry and the length up to whole entries. Example with zoom
// 512, offset 700, count 1000: first = (700 + 256) / 512 = 1, wanted = 2.
std::shared_ptr<WaveformCache> WaveformCache::subdataWithOffset(int64_t offset, int64_t count) const
{
    auto cut = std::make_shared<WaveformCache>(mZoom);
    // For zero zoom or negative input the cut is empty and left unfinished.
    if (mZoom == 0 || offset < 0 || count < 0) return cut;
    const uint64_t first = (static_cast<uint64_t>(offset) + mZoom / 2) / mZoom;
    const uint64_t wanted = (static_cast<uint64_t>(count) + mZoom - 1) / mZoom;

    std::lock_guard<std::recursive_mutex> lock(mLock);
    catchUpLocked();
    const size_t entries = mData.size() / valuesPerEntry();
    if (first < entries) {
        const size_t end = static_cast<size_t>(std::min<uint64_t>(entries, first + wanted));
        cut->mData.assign(mData.begin() + static_cast<std::ptrdiff_t>(first * valuesPerEntry()),
                          mData.begin() + static_cast<std::ptrdiff_t>(end * valuesPerEntry()));
    }
    if (mFinished || cut->mData.size() / valuesPerEntry() >= wanted) {
        cut->mFinished = true;
    } else {
        // The cut holds a strong reference to this cache until catchUpLocked marks it finished.
        cut->mParent = weak_from_this().lock();
        if (!cut->mParent) cut->mFinished = true;   // not shared: nothing more will come
        cut->mParentFirst = static_cast<size_t>(first);
        cut->mWanted = static_cast<size_t>(wanted);
    }
    return cut;
}

size_t WaveformCache::length() const
{
    std::lock_guard<std::recursive_mutex> lock(mLock);
    catchUpLocked();
    return mZoom == 0 ? 0 : mData.size() / valuesPerEntry();
}

// Replaces the entries without touching the excess or the finished flag; length() divides the size
// by valuesPerEntry, so pairs are expected unless zoom is 1.
void WaveformCache::setData(std::vector<int16_t> data)
{
    std::lock_guard<std::recursive_mutex> lock(mLock);
    mData = std::move(data);
}

// Returns a copy of the pending partial block; setExcessFloatData replaces it wholesale.
std::vector<float> WaveformCache::excessFloatData() const
{
    std::lock_guard<std::recursive_mutex> lock(mLock);
    return mExcess;
}

void WaveformCache::setExcessFloatData(std::vector<float> excess)
{
    std::lock_guard<std::recursive_mutex> lock(mLock);
    mExcess = std::move(excess);
}

} // namespace aurovel
