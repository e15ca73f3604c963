#include "datasource/BufferedSource.h"

#include <algorithm>
#include <exception>
#include <limits>

#include "values/FifoData.h"
#include "foundation/Log.h"

namespace aurovel {

namespace {

// Source reads happen in pieces of at most this many frames, so that no single
// read takes long and a stop is noticed soon.
constexpr uint32_t kPieceFrames = 1024;
// Rings are byte rings with 32-bit sizes.
constexpr uint32_t kMaxRingFrames = std::numeric_limits<uint32_t>::max() / sizeof(float);

} // namespace

uint32_t BufferedSource::refillLengthForMaxLength(uint32_t maxLength)
{
    return maxLength > 2048 ? maxLength - 1024 : maxLength / 2;
}

BufferedSource::BufferedSource(std::shared_ptr<DataSource> source, uint32_t numTracks, uint32_t maxLength)
    : mSource(std::move(source)),
      mOutputArray(numTracks),
      mNumTracks(numTracks),
      mMaxLength(std::min(maxLength, kMaxRingFrames)),
      mRefillLength(refillLengthForMaxLength(mMaxLength)),
      mSilence(std::min(mMaxLength, kPieceFrames), 0.0f)
{
    mFifos.reserve(numTracks);
    for (uint32_t i = 0; i < numTracks; ++i) {
        mFifos.push_back(std::make_unique<FifoData>(mMaxLength * static_cast<uint32_t>(sizeof(float))));
        // The consumer never takes more than a ring holds, so its buffers never
        // have to grow on the real-time thread.
        mOutputArray[i].reserve(mMaxLength);
    }
}

std::shared_ptr<BufferedSource> BufferedSource::initWithSource(std::shared_ptr<DataSource> source,
                                                               uint32_t numTracks, uint32_t maxLength)
{
    if (!source) return nullptr;
    std::shared_ptr<BufferedSource> buffered(new BufferedSource(std::move(source), numTracks, maxLength));
    try {
        if (!buffered->fill(true)) {
            Log::write("Inconsistent number of tracks.");
            return nullptr;
        }
    } catch (...) {
        Log::write("Exception caught in read thread.");
        return nullptr;
    }
    BufferedSource* self = buffered.get();
    buffered->mWorker = std::thread([self] { self->run(); });
    return buffered;
}

BufferedSource::~BufferedSource()
{
    stop();
    if (mWorker.joinable()) mWorker.join();
}

void BufferedSource::stop()
{
    mStop.store(true, std::memory_order_release);
    wake();
}

void BufferedSource::setOutputSampleRate(double rate)
{
    if (mSource) mSource->setOutputSampleRate(rate);
}

uint32_t BufferedSource::framesBuffered() const
{
    if (mFifos.empty()) return 0;
    uint32_t frames = kMaxRingFrames;
    for (const auto& fifo : mFifos) frames = std::min<uint32_t>(frames, fifo->length() / sizeof(float));
    return frames;
}

TrackData* BufferedSource::requestDataWithNumFrames(int32_t numFrames)
{
    // Take the same number of frames from every ring, the fewest that any ring
    // holds, so the tracks stay in step even while the worker is between rings.
    uint32_t frames = numFrames > 0 ? std::min(static_cast<uint32_t>(numFrames), mMaxLength) : 0;
    for (const auto& fifo : mFifos) frames = std::min<uint32_t>(frames, fifo->length() / sizeof(float));
    const auto bytes = static_cast<uint32_t>(frames * sizeof(float));
    for (uint32_t i = 0; i < mNumTracks; ++i) {
        std::vector<float>& buffer = mOutputArray[i];
        buffer.resize(frames);   // within the reserved capacity
        mFifos[i]->getBytes(buffer.data(), bytes);
    }
    if (mNumTracks == 0) frames = 0;

    int64_t mark = mMark.load(std::memory_order_relaxed) + frames;
    const int64_t start = mStart.load(std::memory_order_relaxed);
    const int64_t end = mEnd.load(std::memory_order_relaxed);
    if (mark > end && end > start) {
        // Wrap into (start, end]: subtract whole loop lengths, as many as needed.
        const uint64_t length = static_cast<uint64_t>(end) - static_cast<uint64_t>(start);
        const uint64_t over = static_cast<uint64_t>(mark) - static_cast<uint64_t>(end);
        const uint64_t loops = over / length + (over % length != 0 ? 1 : 0);
        mark = static_cast<int64_t>(static_cast<uint64_t>(mark) - loops * length);
    }
    mMark.store(mark, std::memory_order_relaxed);

    if (mNumTracks == 0 || framesBuffered() <= mRefillLength) wake();
    return &mOutputArray;
}

void BufferedSource::wake()
{
    // At most one wake-up is outstanding: the semaphore is released only by the
    // call that raises the flag, and the worker lowers it after each wake-up.
    if (!mWakePending.exchange(true, std::memory_order_acq_rel)) mWake.release();
}

void BufferedSource::run()
{
    for (;;) {
        mWake.acquire();
        mWakePending.exchange(false, std::memory_order_acq_rel);
        if (mStop.load(std::memory_order_acquire)) break;
        try {
            fill(false);
        } catch (...) {
            Log::write("Exception caught in read thread.");
            mStop.store(true, std::memory_order_release);
            break;
        }
    }
}

bool BufferedSource::fill(bool strict)
{
    if (mFifos.empty()) {
        // Nothing to fill; the first fill still checks that the source agrees.
        if (!strict) return true;
        TrackData* answer = mSource->requestDataWithNumFrames(static_cast<int32_t>(std::min(mMaxLength, kPieceFrames)));
        return !answer || answer->empty();
    }
    // Reads until the rings are full, the source has nothing more for now, or the
    // source is stopped. Every answer goes into every ring with the same frame count.
    while (!mStop.load(std::memory_order_acquire)) {
        uint32_t room = mMaxLength;
        for (const auto& fifo : mFifos) room = std::min<uint32_t>(room, fifo->freeSpace() / sizeof(float));
        if (room == 0) break;
        const uint32_t k = std::min(room, kPieceFrames);
        TrackData* answer = mSource->requestDataWithNumFrames(static_cast<int32_t>(k));
        if (!answer || answer->empty()) break;
        if (strict && answer->size() != mNumTracks) return false;
        if (append(*answer, k) == 0) break;
    }
    return true;
}

uint32_t BufferedSource::append(const TrackData& answer, uint32_t maxFrames)
{
    const auto frames = static_cast<uint32_t>(std::min<size_t>(answer[0].size(), maxFrames));
    if (frames == 0) return 0;
    for (uint32_t i = 0; i < mNumTracks; ++i) {
        FifoData& fifo = *mFifos[i];
        uint32_t given = 0;
        if (i < answer.size()) {
            given = static_cast<uint32_t>(std::min<size_t>(answer[i].size(), frames));
            fifo.appendData(answer[i].data(), given * static_cast<uint32_t>(sizeof(float)));
        }
        // A track that is missing or short in this answer is padded with silence so
        // the rings stay in step.
        while (given < frames) {
            const uint32_t pad = std::min<uint32_t>(frames - given, static_cast<uint32_t>(mSilence.size()));
            fifo.appendData(mSilence.data(), pad * static_cast<uint32_t>(sizeof(float)));
            given += pad;
        }
    }
    return frames;
}

} // namespace aurovel
