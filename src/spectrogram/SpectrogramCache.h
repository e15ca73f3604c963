#pragma once
// A document's spectrogram columns, per track and zoom band (frames per column
// and window size), computed on one worker thread in chunks of columns while the
// main thread asks for what it draws. A column that is not ready answers null
// and its chunk is queued; the worker calls the ready callback after each chunk.
//
// After an edit, tracksDidChange() compares the tracks with those it saw last and
// drops only the columns whose frames (with half a window on each side) the edit
// touched; a column being computed from the old tracks is thrown away.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "document/AudioTrack.h"

namespace aurovel {

class SpectrogramCache {
public:
    using Column = std::shared_ptr<const std::vector<float>>;
    using Tracks = std::shared_ptr<const TrackList>;
    using TrackSource = std::function<Tracks()>;   // called from the worker too

    static constexpr int kChunkColumns = 32;
    static constexpr size_t kMaxBands = 32;
    static constexpr size_t kMaxBytes = size_t{96} << 20;
    static constexpr size_t kMaxQueuedChunks = 1024;

    explicit SpectrogramCache(TrackSource tracks);   // starts the worker
    ~SpectrogramCache();                             // stops and joins it
    SpectrogramCache(const SpectrogramCache&) = delete;
    SpectrogramCache& operator=(const SpectrogramCache&) = delete;

    // Columns first .. first + count - 1 of a band into `out` (null where not
    // ready, or before frame 0); queues the chunks that miss some, and drops the
    // queued work of the track's other bands (a view draws one band at a time).
    void columns(uint32_t track, double framesPerColumn, int windowSize, int64_t first, int64_t count,
                 std::vector<Column>& out);
    Column column(uint32_t track, double framesPerColumn, int windowSize, int64_t index);

    // The document installed new tracks (also noticed by the next columns()).
    void tracksDidChange();
    // Called on the worker thread after each chunk it stored columns of.
    void setColumnsReadyCallback(std::function<void()> callback);

    // Columns computed so far (tests count them).
    uint64_t columnsComputed() const { return mComputed.load(); }
    // Waits until nothing is queued or being computed; false on time-out (tests, tools).
    bool waitUntilIdle(double timeoutSeconds);
    void stop();

private:
    struct Chunk {
        std::vector<Column> columns = std::vector<Column>(kChunkColumns);
        bool queued = false;
        uint64_t lastUse = 0;
    };
    struct Band {
        uint32_t track;
        double framesPerColumn;
        int windowSize;
        std::map<int64_t, Chunk> chunks;
        uint64_t lastUse = 0;
    };
    struct Job {
        std::shared_ptr<Band> band;
        int64_t chunk;
    };

    std::shared_ptr<Band> bandFor(uint32_t track, double framesPerColumn, int windowSize);   // under mLock
    void evict();                                                                            // under mLock
    void worker();
    void runJob(const Job& job);

    TrackSource mTrackSource;
    std::function<void()> mReady;
    std::mutex mLock;
    std::condition_variable mCondition;
    std::vector<std::shared_ptr<Band>> mBands;
    std::deque<Job> mQueue;
    Tracks mKnownTracks;
    uint64_t mEpoch = 0;
    uint64_t mUse = 0;
    size_t mBytes = 0;
    bool mBusy = false;
    bool mStop = false;
    std::atomic<uint64_t> mComputed{0};
    std::thread mThread;
};

} // namespace aurovel
