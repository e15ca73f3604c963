#include "filters/CircularInterpolatedBuffer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "filters/Filter.h"

namespace aurovel {

namespace {

int tableIndex(float v)
{
    // v is never negative here; the clamp guards the last place against rounding.
    if (!(v > 0.0f)) return 0;
    const int i = static_cast<int>(v);
    return i < CircularInterpolatedBuffer::kTableSize ? i : CircularInterpolatedBuffer::kTableSize - 1;
}

} // namespace

CircularInterpolatedBuffer::CircularInterpolatedBuffer(int32_t numFrames) : CircularBuffer(numFrames) {}

float CircularInterpolatedBuffer::blackmanWindowAtPosition(float x)
{
    return Filter::blackmanWindowAtPosition(x);
}

const std::array<float, CircularInterpolatedBuffer::kTableSize>& CircularInterpolatedBuffer::blackmanWindowTable()
{
    static const std::array<float, kTableSize> table = [] {
        std::array<float, kTableSize> b{};
        for (int i = 0; i < kTableSize; ++i) b[static_cast<size_t>(i)] = blackmanWindowAtPosition(static_cast<float>(i) / 2046.0f + 0.5f);
        return b;
    }();
    return table;
}

const std::array<float, CircularInterpolatedBuffer::kTableSize>& CircularInterpolatedBuffer::filterWindowTable()
{
    static const std::array<float, kTableSize> table = [] {
        std::array<float, kTableSize> s{};
        s[0] = 1.0f / 5.5f;
        for (int i = 1; i < kTableSize; ++i) {
            const auto v = static_cast<float>((static_cast<double>(i) * std::numbers::pi) / 1023.0);
            const float scaled = 5.5f * v;
            s[static_cast<size_t>(i)] = static_cast<float>(std::sin(static_cast<double>(v)) / static_cast<double>(scaled));
        }
        return s;
    }();
    return table;
}

namespace {

// The weight of a tap |x| frames from the read position, as the sample-by-sample
// read looks it up.
float tapWeight(float a)
{
    const auto& blackman = CircularInterpolatedBuffer::blackmanWindowTable();
    const auto& filter = CircularInterpolatedBuffer::filterWindowTable();
    return blackman[static_cast<size_t>(tableIndex(((a + a) / 5.5f) * 1023.0f))] *
           filter[static_cast<size_t>(tableIndex(a * 1023.0f * 0.36363637f))];
}

} // namespace

const std::array<float, CircularInterpolatedBuffer::kPhaseCount * CircularInterpolatedBuffer::kPhaseStride>&
CircularInterpolatedBuffer::phaseWeightTable()
{
    // Both table indices are floor(372 a) with a = |k - q| for tap k, so they are
    // constant while 372 q stays within one whole number; each row is worked out
    // in the middle of its interval (the last row holds only q = 2.75).
    static const std::array<float, kPhaseCount * kPhaseStride> table = [] {
        std::array<float, kPhaseCount * kPhaseStride> w{};
        for (int row = 0; row < kPhaseCount; ++row) {
            const int n = kFirstPhase + row;
            const double q = n == kFirstPhase + kPhaseCount - 1 ? 2.75 : (n + 0.5) / 372.0;
            for (int k = 0; k < 6; ++k) {
                const double x = k - q;
                if (x > 2.75) continue;   // beyond the window: the read stops before it
                w[static_cast<size_t>(row * kPhaseStride + k)] = tapWeight(static_cast<float>(std::fabs(x)));
            }
        }
        return w;
    }();
    return table;
}

void CircularInterpolatedBuffer::getFloatValuesAtInterpolatedPositions(const float* positions, const float* input,
                                                                       int32_t count, float* output)
{
    if (count <= 0) return;
    // min and max pass NaN over; the zero products do not (0 x inf is NaN too).
    float lowest = positions[0], highest = positions[0], zero = 0.0f;
    for (int32_t i = 0; i < count; ++i) {
        lowest = std::min(lowest, positions[i]);
        highest = std::max(highest, positions[i]);
        zero += positions[i] * 0.0f;
    }
    // The first tap of a read at p lies at ceil(p - 2.75) + 1 relative to the mark,
    // the last five further on. The contiguous path needs them all in the past
    // the ring holds: first tap at least -length, last tap at most -1. Truncation
    // is the ceiling for the negative values it accepts, and it grows with p, so
    // checking the two ends checks every read.
    const float limit = static_cast<float>(mLimit);
    const bool contiguous = zero == 0.0f && std::isfinite(lowest) && std::isfinite(highest) && lowest > -limit - 8.0f &&
                            highest < -4.0f && mMark < mLimit &&
                            static_cast<int32_t>(highest - 2.75f) <= -7 &&
                            static_cast<int32_t>(lowest - 2.75f) >= -mLimit - 1;
    if (!contiguous) {
        for (int32_t i = 0; i < count; ++i) {
            const float x = input[i];
            output[i] = getFloatValueAtInterpolatedPosition(positions[i]);
            putFloatValue(x);
        }
        return;
    }

    const auto length = static_cast<size_t>(mLimit);
    mHistory.resize(length + static_cast<size_t>(count));
    float* history = mHistory.data();
    copyInOrder(history);
    std::memcpy(history + length, input, static_cast<size_t>(count) * sizeof(float));

    // Sample i's mark sits at history[length + i]; tap k of a read at p is at
    // ceil(p - 2.75) + 1 + k relative to it.
    const float* weights = phaseWeightTable().data();
    const float* past = history + length + 1;
    for (int32_t i = 0; i < count; ++i) {
        const float p = positions[i];
        const auto lo = static_cast<int32_t>(p - 2.75f);
        const float q = p - static_cast<float>(lo);
        const int32_t n = std::clamp(static_cast<int32_t>(q * 372.0f), kFirstPhase, kFirstPhase + kPhaseCount - 1);
        const float* w = weights + (n - kFirstPhase) * kPhaseStride;
        const float* s = past + i + lo;
        float result = w[0] * s[0];
        result += w[1] * s[1];
        result += w[2] * s[2];
        result += w[3] * s[3];
        result += w[4] * s[4];
        result += w[5] * s[5];
        output[i] = result;
    }
    putFloatValues(history + length, count);
}

float CircularInterpolatedBuffer::getFloatValueAtInterpolatedPosition(float p) const
{
    // Positions further than the ring reaches make no sense; they read silence.
    if (!std::isfinite(p) || std::fabs(p) > static_cast<float>(mLimit) + 8.0f) return 0.0f;
    const auto& blackman = blackmanWindowTable();
    const auto& filter = filterWindowTable();

    const float lo = std::ceil(p - 2.75f);
    const float hi = std::floor((p - 2.75f) + 5.5f);
    int64_t j = static_cast<int64_t>(static_cast<double>(mMark) + static_cast<double>(lo));
    j %= mLimit;
    if (j < 0) j += mLimit;

    float result = 0.0f;
    for (float x = lo - p; x <= hi - p; x += 1.0f) {
        if (++j >= mLimit) j = 0;
        const float a = std::fabs(x);
        const float weight = blackman[static_cast<size_t>(tableIndex(((a + a) / 5.5f) * 1023.0f))] *
                             filter[static_cast<size_t>(tableIndex(a * 1023.0f * 0.36363637f))];
        result += weight * mData[static_cast<size_t>(j)];
    }
    return result;
}

} // namespace aurovel
