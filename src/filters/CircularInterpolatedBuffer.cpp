#include "filters/CircularInterpolatedBuffer.h"

#include <cmath>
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
