/*
 * Charts an FIR filter's level in dB by evaluating the transform of its taps, zero-padded to 16
 * times their count, at chosen bins only. bins picks which of the lower 8M bins to compute, and
 * points sums each one directly from the taps.
 */
#include "dialogs/ResponseCurve.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace aurovel {

std::vector<size_t> ResponseCurve::bins(size_t taps, size_t maxPoints)
{
    std::vector<size_t> result;
    // 8M bins are half of the 16M-point transform.
    const size_t total = 8 * taps;
    if (total == 0) return result;
    // Every bin is kept when there are few enough: 100 taps give 800 bins, under the default 1024.
    if (maxPoints < 2 || total <= maxPoints) {
        result.resize(total);
        for (size_t j = 0; j < total; ++j) result[j] = j;
        return result;
    }
    result.reserve(maxPoints);
    result.push_back(0);
    // Bins are spaced evenly in log from e^0 = 1 to total - 1; rounding makes low bins repeat, and
    // repeats are skipped, so the low bins are all present and the result can be shorter than
    // maxPoints.
    const double last = std::log(static_cast<double>(total - 1));
    for (size_t k = 0; k + 1 < maxPoints; ++k) {
        const double position = last * static_cast<double>(k) / static_cast<double>(maxPoints - 2);
        const auto j = static_cast<size_t>(std::llround(std::exp(position)));
        if (j > result.back() && j < total) result.push_back(j);
    }
    // The highest bin is always present.
    if (result.back() != total - 1) result.push_back(total - 1);
    return result;
}

std::vector<ChartPoint> ResponseCurve::points(const std::vector<float>& taps, double sampleRate, size_t maxPoints)
{
    std::vector<ChartPoint> result;
    const size_t m = taps.size();
    if (m < 3 || !std::isfinite(sampleRate) || !(sampleRate > 0.0)) return result;
    const double n = 16.0 * static_cast<double>(m);
    const double twoPi = 6.283185307179586476925286766559;
    const std::vector<size_t> selected = bins(m, maxPoints);
    result.reserve(selected.size());
    for (size_t j : selected) {
        // e^(-i 2 pi i j / N) by repeated rotation, in double.
        const double angle = twoPi * static_cast<double>(j) / n;
        const std::complex<double> step(std::cos(angle), -std::sin(angle));
        std::complex<double> turn(1.0, 0.0);
        std::complex<double> sum(0.0, 0.0);
        for (size_t i = 0; i < m; ++i) {
            // Padding zeros add nothing, so only the m taps are summed, each times the running
            // rotation.
            sum += static_cast<double>(taps[i]) * turn;
            turn *= step;
        }
        // Bin j sits at j x rate / 16M Hz: with 100 taps at 48000 Hz, bin 1 is 30 Hz.
        float x = static_cast<float>(static_cast<double>(j) * sampleRate / n);
        // 0 Hz is moved to 0.01 Hz, where a logarithmic axis can draw it.
        if (x == 0.0f) x = 0.01f;
        const double magnitude = std::abs(sum);
        // A zero magnitude is drawn at -200 dB instead of minus infinity.
        const float y = magnitude > 0.0 ? static_cast<float>(20.0 * std::log10(magnitude)) : -200.0f;
        result.push_back({x, y});
    }
    return result;
}

} // namespace aurovel
