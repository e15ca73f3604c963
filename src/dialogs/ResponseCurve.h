#pragma once
// The frequency response of a set of FIR taps for a chart: level in dB at the
// bins j x rate / 16M Hz (j = 0 ... 8M - 1, 0 Hz drawn at 0.01 Hz) of the
// taps' 16-fold zero-padded transform, as the low-pass and high-pass effects
// define it. With many taps only a logarithmically spaced selection of at most
// `maxPoints` bins is computed (every bin of the low ones), each exactly, so a
// dialog stays quick even at thousands of taps: the full transform costs
// 8M x M sines and cosines, seconds for the largest tap counts.
#include <cstddef>
#include <vector>

#include "dialogs/ChartModel.h"

namespace aurovel {

class ResponseCurve {
public:
    static constexpr size_t kDefaultMaxPoints = 1024;

    // Empty below 3 taps or for a rate that is not finite and positive.
    static std::vector<ChartPoint> points(const std::vector<float>& taps, double sampleRate,
                                          size_t maxPoints = kDefaultMaxPoints);
    // The bins computed for M taps.
    static std::vector<size_t> bins(size_t taps, size_t maxPoints = kDefaultMaxPoints);
};

} // namespace aurovel
