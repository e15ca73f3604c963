#include "filters/ReverbUnit.h"

#include <algorithm>
#include <cmath>

namespace aurovel {

const std::array<float, ReverbUnit::kNumCombs> ReverbUnit::kCombBaseLengths{5.0f, 5.63f, 6.103f, 6.892f, 7.214f, 7.923f};

// Below 1 by enough that even a comb of a few frames rings out within a second
// or so; above the gains of ordinary settings (a room of 10 decaying over 60 s
// asks for 0.996).
const float ReverbUnit::kMaxCombGain = 0.999f;

ReverbUnit::ReverbUnit(float roomSize, float decay, float color, float level, float sampleRate)
    : mDelayLine(CircularBuffer::clampedLength(std::trunc(static_cast<double>(sampleRate * 0.006f)))),
      mRoomSize(roomSize),
      mSampleRate(sampleRate)
{
    setLevel(level);
    setColor(color);
    setDecay(decay);
    mCombLines.reserve(kNumCombs);
    for (int k = 0; k < kNumCombs; ++k) mCombLines.emplace_back(combLengthFor(k, mRoomSize, mSampleRate));
}

int32_t ReverbUnit::combLengthFor(int index, float roomSize, float sampleRate)
{
    const float milliseconds = kCombBaseLengths[static_cast<size_t>(index)] * roomSize;
    return CircularBuffer::clampedLength(std::round(static_cast<double>(milliseconds) * 0.001 * static_cast<double>(sampleRate)));
}

void ReverbUnit::setRoomSize(float roomSize)
{
    mRoomSize = roomSize;
    for (int k = 0; k < kNumCombs; ++k) mCombLines[static_cast<size_t>(k)].setNumFrames(combLengthFor(k, mRoomSize, mSampleRate));
}

void ReverbUnit::setLevel(float decibels)
{
    mDelayGain = static_cast<float>(std::pow(10.0, static_cast<double>(decibels / 20.0f)));
}

void ReverbUnit::setDecay(float seconds)
{
    // A wet gain of -60 dB or less would ask for a gain of 1 or more (the tail
    // already starts below -60 dB); kMaxCombGain caps it, as it caps gains that
    // round to 1 for very long decays in very small rooms.
    const float target = 0.001f / mDelayGain;
    for (int k = 0; k < kNumCombs; ++k) {
        float t = (seconds * 1000.0f) / (kCombBaseLengths[static_cast<size_t>(k)] * mRoomSize) - 1.0f;
        if (!(t >= 0.01f)) t = 0.01f;   // NaN too
        auto gain = static_cast<float>(std::pow(static_cast<double>(target), static_cast<double>(1.0f / t)));
        if (std::isnan(gain)) gain = 0.0f;
        mCombGains[static_cast<size_t>(k)] = std::min(gain, kMaxCombGain);
    }
}

void ReverbUnit::setColor(float hertz)
{
    float c = (2.0f * hertz) / mSampleRate;
    if (!(c >= 0.0f)) c = 0.0f;   // NaN too
    mLowPassCoeff = c > 1.0f ? 1.0f : c;
}

float ReverbUnit::combFilterFloat(float x, int index)
{
    CircularBuffer& line = mCombLines[static_cast<size_t>(index)];
    const float d = line.getFloatValue();
    const float p = line.getPreviousFloatValue();
    const float f = (d - p) * mLowPassCoeff + p;
    line.putFloatValue(x + mCombGains[static_cast<size_t>(index)] * f);
    return d;
}

void ReverbUnit::processData(std::vector<float>& data)
{
    for (float& sample : data) {
        const float x = sample;
        float s = 0.0f;
        for (int k = 0; k < kNumCombs; ++k) s += combFilterFloat(x, k);
        const float y = mDelayLine.getFloatValue();
        mDelayLine.putFloatValue(s);
        sample = mDelayGain * y + x;
    }
}

} // namespace aurovel
