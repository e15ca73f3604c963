#pragma once
// Sources and documents with recognisable samples for the processing-graph tests.
#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <stdexcept>
#include <vector>

#include "DocumentBuilder.h"
#include "datasource/DataSource.h"
#include "document/AudioTrack.h"
#include "document/MutableDataAudioClip.h"
#include "document/SoundDocument.h"

namespace aurovel::test {

// Sample `frame` of track `track` in every ramp below: exact in single precision,
// different on every track and never repeating within a million frames.
inline float rampValue(int track, int64_t frame)
{
    return static_cast<float>((frame % 1000003) + 2000000 * static_cast<int64_t>(track));
}

// A document whose track t holds lengths[t] frames of rampValue(t, frame).
inline std::shared_ptr<SoundDocument> rampDocument(const std::vector<int>& lengths, double sampleRate = 44100.0)
{
    std::vector<Samples> tracks(lengths.size());
    for (size_t t = 0; t < lengths.size(); ++t)
        for (int i = 0; i < lengths[t]; ++i) tracks[t].push_back(rampValue(static_cast<int>(t), i));
    return documentWithTracks(tracks, sampleRate);
}

// Ramps on `tracks` tracks, `total` frames long (negative: endless). Throws from
// the request after `throwAfter` requests when that is not negative.
class RampSource : public DataSource {
public:
    RampSource(int tracks, int64_t total, int throwAfter = -1)
        : mTracks(tracks), mTotal(total), mThrowAfter(throwAfter)
    {
    }
    TrackData* requestDataWithNumFrames(int32_t numFrames) override
    {
        if (mThrowAfter >= 0 && mRequests >= mThrowAfter) throw std::runtime_error("source failed");
        ++mRequests;
        int64_t n = std::max(numFrames, 0);
        if (mTotal >= 0) n = std::min(n, mTotal - mPosition);
        if (n <= 0) return nullptr;
        mAnswer.assign(static_cast<size_t>(mTracks), std::vector<float>(static_cast<size_t>(n)));
        for (int t = 0; t < mTracks; ++t)
            for (int64_t i = 0; i < n; ++i) mAnswer[static_cast<size_t>(t)][static_cast<size_t>(i)] = rampValue(t, mPosition + i);
        mPosition += n;
        return &mAnswer;
    }
    void setOutputSampleRate(double rate) override { mOutputRate = rate; }

    int64_t position() const { return mPosition; }
    int requests() const { return mRequests; }
    double outputRate() const { return mOutputRate; }

private:
    int mTracks;
    int64_t mTotal;
    int mThrowAfter;
    int64_t mPosition = 0;
    int mRequests = 0;
    double mOutputRate = 0.0;
    TrackData mAnswer;
};

// Hands out the given blocks in order, each cut to the count asked for (the rest of
// a block comes next time), then nothing.
class ScriptedSource : public DataSource {
public:
    explicit ScriptedSource(std::vector<TrackData> blocks) : mBlocks(std::move(blocks)) {}
    TrackData* requestDataWithNumFrames(int32_t numFrames) override
    {
        ++mRequests;
        if (mNext >= mBlocks.size() || numFrames <= 0) return nullptr;
        TrackData& block = mBlocks[mNext];
        const size_t frames = block.empty() ? 0 : block[0].size();
        const size_t n = std::min(frames - mOffset, static_cast<size_t>(numFrames));
        mAnswer.assign(block.size(), {});
        for (size_t t = 0; t < block.size(); ++t) {
            const auto& track = block[t];
            const size_t from = std::min(mOffset, track.size());
            const size_t to = std::min(mOffset + n, track.size());
            mAnswer[t].assign(track.begin() + static_cast<std::ptrdiff_t>(from), track.begin() + static_cast<std::ptrdiff_t>(to));
        }
        mOffset += n;
        if (mOffset >= frames) {
            ++mNext;
            mOffset = 0;
        }
        return &mAnswer;
    }
    int requests() const { return mRequests; }

private:
    std::vector<TrackData> mBlocks;
    size_t mNext = 0;
    size_t mOffset = 0;
    int mRequests = 0;
    TrackData mAnswer;
};

// `frames` samples of a sine of `frequency` Hz and peak `amplitude` at `rate`.
inline std::vector<float> sine(double frequency, double rate, int64_t frames, double amplitude = 0.5)
{
    std::vector<float> v(static_cast<size_t>(frames));
    for (int64_t i = 0; i < frames; ++i)
        v[static_cast<size_t>(i)] =
            static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * frequency * static_cast<double>(i) / rate));
    return v;
}

// Pulls a source dry in requests of `block` frames and joins the answers per track.
inline TrackData drain(DataSource& source, int32_t block, size_t maxRequests = 1000000)
{
    TrackData all;
    for (size_t r = 0; r < maxRequests; ++r) {
        TrackData* answer = source.requestDataWithNumFrames(block);
        if (!answer || answer->empty() || (*answer)[0].empty()) break;
        if (all.empty()) all.resize(answer->size());
        for (size_t t = 0; t < answer->size() && t < all.size(); ++t)
            all[t].insert(all[t].end(), (*answer)[t].begin(), (*answer)[t].end());
    }
    return all;
}

} // namespace aurovel::test
