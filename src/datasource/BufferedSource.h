#pragma once
// Pre-reads its source on a worker thread of its own into one sample ring per
// track, so that a real-time consumer is answered from the rings alone.
//
// Threads: the creating thread makes the first fill; afterwards the worker is the
// only thread that pulls the source and writes the rings, and the consumer is the
// only thread that calls requestDataWithNumFrames(). The consumer's request never
// waits, allocates or logs: it copies out of the rings and, when they run low,
// wakes the worker through a semaphore. Destroy the source off the real-time
// thread: the destructor stops the worker and waits for its current read.
#include <atomic>
#include <cstdint>
#include <memory>
#include <semaphore>
#include <thread>
#include <vector>

#include "datasource/DataSource.h"

namespace aurovel {

class FifoData;

class BufferedSource : public DataSource {
public:
    // Reads up to `maxLength` frames of `source` before it returns, then starts the
    // worker. Null after logging "Inconsistent number of tracks." when an answer of
    // the first fill does not have `numTracks` tracks.
    static std::shared_ptr<BufferedSource> initWithSource(std::shared_ptr<DataSource> source, uint32_t numTracks,
                                                          uint32_t maxLength);
    ~BufferedSource() override;
    BufferedSource(const BufferedSource&) = delete;
    BufferedSource& operator=(const BufferedSource&) = delete;

    // Up to `numFrames` frames, the same number from every ring (the fewest any ring
    // holds). Always the same array of numTracks buffers; at the end of the data, or
    // when the worker has fallen behind, the buffers are empty, never null.
    TrackData* requestDataWithNumFrames(int32_t numFrames) override;

    // Tells the worker to end; it finishes a read in progress first. Never waits.
    void stop();

    // The consumer's position, wrapped into (start, end] when end > start.
    int64_t mark() const { return mMark.load(std::memory_order_relaxed); }
    void setMark(int64_t mark) { mMark.store(mark, std::memory_order_relaxed); }
    int64_t start() const { return mStart.load(std::memory_order_relaxed); }
    void setStart(int64_t start) { mStart.store(start, std::memory_order_relaxed); }
    int64_t end() const { return mEnd.load(std::memory_order_relaxed); }
    void setEnd(int64_t end) { mEnd.store(end, std::memory_order_relaxed); }

    // Passed on to the source; call before playback starts.
    void setOutputSampleRate(double rate) override;

    uint32_t numTracks() const { return mNumTracks; }
    uint32_t maxLength() const { return mMaxLength; }
    uint32_t refillLength() const { return mRefillLength; }
    // Frames ready in every ring (a snapshot).
    uint32_t framesBuffered() const;
    // The low-water mark for a ring of `maxLength` frames.
    static uint32_t refillLengthForMaxLength(uint32_t maxLength);

private:
    BufferedSource(std::shared_ptr<DataSource> source, uint32_t numTracks, uint32_t maxLength);
    bool fill(bool strict);   // the first fill (strict: checks the track count) and the worker's refills
    uint32_t append(const TrackData& answer, uint32_t maxFrames);
    void wake();
    void run();

    std::shared_ptr<DataSource> mSource;
    std::vector<std::unique_ptr<FifoData>> mFifos;
    TrackData mOutputArray;
    uint32_t mNumTracks;
    uint32_t mMaxLength;
    uint32_t mRefillLength;
    std::vector<float> mSilence;   // worker only: pads a short or missing track of an answer

    std::atomic<bool> mStop{false};
    std::atomic<bool> mWakePending{false};
    std::binary_semaphore mWake{0};
    std::thread mWorker;

    std::atomic<int64_t> mMark{0};
    std::atomic<int64_t> mStart{0};
    std::atomic<int64_t> mEnd{0};
};

} // namespace aurovel
