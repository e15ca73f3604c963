#pragma once
// Min/max peaks of a run of samples for drawing. With zoom 1 an entry is one
// sample; with a larger zoom an entry is the (minimum, maximum) of one block of
// `zoom` frames. Values are 16-bit, 32767 standing for 1.0. One writer appends
// while other threads query; every access holds the cache's lock.
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace aurovel {

class WaveformCache : public std::enable_shared_from_this<WaveformCache> {
public:
    explicit WaveformCache(uint32_t zoom = 512);
    virtual ~WaveformCache();
    WaveformCache(const WaveformCache&) = delete;
    WaveformCache& operator=(const WaveformCache&) = delete;

    // Peaks are only for drawing: a process that never draws (the command-line
    // tool) turns building off, and appends then keep nothing. On by default.
    static void setBuildingEnabled(bool enabled);
    static bool buildingEnabled();

    void appendFloatData(const float* samples, size_t count);
    void appendFloatData(const std::vector<float>& samples) { appendFloatData(samples.data(), samples.size()); }
    // Native 16-bit samples; blocks that are not complete are dropped.
    void appendInt16Data(const int16_t* samples, size_t count);
    // Stores the pending partial block and marks the cache complete.
    void finalize();
    bool isFinished() const;

    // Min and max of the frames [offset, offset + count) as far as entries exist.
    // False when no entry was visited. `covered`, when given, tells whether the
    // entries reach the end of the range (or the cache is complete).
    bool getMin(double& min, double& max, int64_t offset, int32_t count, bool* covered = nullptr) const;

    // The entries of a cut [offset, offset + count) of what this cache describes,
    // aligned to the nearest entry. A cut of a cache still being filled keeps
    // receiving the entries that arrive later.
    std::shared_ptr<WaveformCache> subdataWithOffset(int64_t offset, int64_t count) const;

    uint32_t zoom() const { return mZoom; }
    size_t length() const;   // entries
    void setData(std::vector<int16_t> data);
    std::vector<float> excessFloatData() const;
    void setExcessFloatData(std::vector<float> excess);

private:
    static int16_t toInt16(float x);
    void appendBlockLocked(const float* block, size_t count);
    size_t valuesPerEntry() const { return mZoom == 1 ? 1 : 2; }
    // Copies the entries that the parent received since the cut (lock held).
    void catchUpLocked() const;

    const uint32_t mZoom;
    mutable std::recursive_mutex mLock;
    mutable std::vector<int16_t> mData;
    std::vector<float> mExcess;
    mutable bool mFinished = false;

    // Set on a cut taken from an unfinished cache.
    mutable std::shared_ptr<const WaveformCache> mParent;
    size_t mParentFirst = 0;   // parent entry of our entry 0
    size_t mWanted = 0;        // entries the cut covers
};

} // namespace aurovel
