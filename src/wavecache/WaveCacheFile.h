#pragma once
// The document's peak caches for close views: windows of a track at 64 frames an
// entry or one value a frame, made on request and filled by one worker thread.
// Requests and queries come from the main thread; the worker reads the
// document's installed tracks through a PeakSource.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace aurovel {

class SoundDocumentWaveformCache;

// The samples the caches summarise. Called from the worker thread as well.
class PeakSource {
public:
    virtual ~PeakSource() = default;
    virtual int64_t numFrames() const = 0;
    virtual uint32_t countOfTracks() const = 0;
    virtual std::optional<std::vector<float>> sampleDataAtOffset(int64_t offset, int32_t numFrames,
                                                                 int32_t track) const = 0;
};

class WaveCacheFile {
public:
    static constexpr size_t kMaxCaches = 128;

    explicit WaveCacheFile(std::unique_ptr<const PeakSource> source);   // starts the worker
    ~WaveCacheFile();                                        // stops and joins it
    WaveCacheFile(const WaveCacheFile&) = delete;
    WaveCacheFile& operator=(const WaveCacheFile&) = delete;

    // Peaks of `framesPerQuery` frames from `offset`. `complete` tells whether the
    // answer is final at this resolution; when it is not, a finer cache is requested.
    bool getMin(double& min, double& max, bool& complete, int64_t offset, uint32_t framesPerQuery, uint32_t track);
    void createCacheWithOffset(int64_t offset, uint32_t framesPerQuery, uint32_t track);
    static uint32_t constrainZoom(uint32_t zoom);

    // Drops every cache and pending request (the document's tracks changed).
    void reload();
    void stopThread();

    // Waits until the worker has nothing left to do; false on time-out (tests, tools).
    bool waitUntilIdle(double timeoutSeconds);
    // The caches known to the main thread, oldest first.
    const std::vector<std::shared_ptr<SoundDocumentWaveformCache>>& caches() const { return mCaches; }

private:
    void renderThread();
    static bool query(const SoundDocumentWaveformCache& cache, double& min, double& max, int64_t from, int64_t to);

    std::unique_ptr<const PeakSource> mSource;
    std::vector<std::shared_ptr<SoundDocumentWaveformCache>> mCaches;   // main thread only

    std::mutex mLock;
    std::condition_variable mCondition;
    std::deque<std::shared_ptr<SoundDocumentWaveformCache>> mRenderCaches;
    bool mBusy = false;
    std::atomic<bool> mStopRequested{false};
    std::atomic<bool> mCancelRender{false};
    std::thread mThread;
};

} // namespace aurovel
