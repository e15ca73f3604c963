#pragma once
// The reverberation of one track: six parallel comb filters with low-pass damped
// feedback, summed and passed through a short pre-delay, then added under the dry
// signal at the wet gain. Comb lengths scale with the room size; each comb's
// feedback gain makes it decay by 60 dB (relative to the output level) over the
// decay time, and never reaches 1, so the tail always dies away.
#include <array>
#include <vector>

#include "filters/CircularBuffer.h"

namespace aurovel {

class ReverbUnit {
public:
    static constexpr int kNumCombs = 6;
    // Comb lengths in milliseconds per unit of room size.
    static const std::array<float, kNumCombs> kCombBaseLengths;
    // The largest feedback gain a comb gets.
    static const float kMaxCombGain;

    // Room size, decay (s), colour (Hz), level (dB), sample rate (Hz). The level
    // is set before the decay, which depends on it.
    ReverbUnit(float roomSize, float decay, float color, float level, float sampleRate);

    // Resizes the combs (keeping the samples that fit); the gains stay as they are.
    void setRoomSize(float roomSize);
    void setLevel(float decibels);
    void setDecay(float seconds);
    void setColor(float hertz);

    // Adds the reverberation to one block of one track, in place.
    void processData(std::vector<float>& data);
    // One step of comb `index` with input x: the value written one comb length ago.
    float combFilterFloat(float x, int index);

    float roomSize() const { return mRoomSize; }
    float sampleRate() const { return mSampleRate; }
    float delayGain() const { return mDelayGain; }
    float lowPassCoeff() const { return mLowPassCoeff; }
    float combGain(int index) const { return mCombGains[static_cast<size_t>(index)]; }
    int32_t combLength(int index) const { return mCombLines[static_cast<size_t>(index)].numFrames(); }
    int32_t delayLength() const { return mDelayLine.numFrames(); }
    // round(base x room size x 0.001 x rate) frames, at least 1.
    static int32_t combLengthFor(int index, float roomSize, float sampleRate);

private:
    std::vector<CircularBuffer> mCombLines;
    std::array<float, kNumCombs> mCombGains{};
    CircularBuffer mDelayLine;
    float mRoomSize;
    float mLowPassCoeff = 1.0f;
    float mDelayGain = 0.0f;
    float mSampleRate;
};

} // namespace aurovel
