#pragma once
// The sample rates the engine works at: what a file may declare, what a
// document, a generator or a conversion may use. Outside these, durations,
// buffer sizes and delay lines stop making sense.
#include <cmath>

namespace aurovel {

constexpr double kMinSampleRate = 1.0;          // hertz
constexpr double kMaxSampleRate = 10000000.0;   // 10 MHz

inline bool isSupportedSampleRate(double rate)
{
    return std::isfinite(rate) && rate >= kMinSampleRate && rate <= kMaxSampleRate;
}

} // namespace aurovel
