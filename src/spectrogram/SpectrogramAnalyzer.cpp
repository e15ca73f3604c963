/*
 * Turns a span of frames into one column of decibel values. The constructor builds a periodic Hann
 * window and the scale at which a full-scale sine reads 0 dB. column() spreads one or more windows
 * across the span, and analyse() reads, windows and transforms each one, keeping the squared
 * magnitude of each bin. column() then turns the kept power into decibels. mMagnitudes is reused
 * by every call, so an analyzer serves one caller at a time.
 */
#include "spectrogram/SpectrogramAnalyzer.h"

#include <algorithm>
#include <cmath>

#include "platform/fftw/FFTSetup.h"
#include "settings/SpectrogramSettings.h"

namespace aurovel {

SpectrogramAnalyzer::SpectrogramAnalyzer(int windowSize)
    : mSize(SpectrogramSettings::constrainWindowSize(windowSize))
{
    // FFTSetup takes the log2 of the size, which constrainWindowSize has made a power of two.
    mFFT = FFTSetup::create(FFTSetup::log2OfPowerOfTwo(mSize));
    mWindow.resize(static_cast<size_t>(mSize));
    double sum = 0.0;
    // Periodic Hann: the windows of a hop of half their length add up to a constant.
    for (int i = 0; i < mSize; ++i) {
        mWindow[static_cast<size_t>(i)] = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * M_PI * i / mSize));
        sum += mWindow[static_cast<size_t>(i)];
    }
    // |X[k]| of a sine of amplitude A at a bin's centre is A * sum(w) / 2.
    mScale = 2.0 / sum;
    mMagnitudes.resize(static_cast<size_t>(bins()));
}

SpectrogramAnalyzer::~SpectrogramAnalyzer() = default;

int SpectrogramAnalyzer::windowsForSpan(double span) const
{
    // A span of zero, or of at most one window, gets a single window. The negated test also sends
    // NaN here.
    if (!(span > mSize)) return 1;
    const double windows = std::ceil(span / mSize);
    return static_cast<int>(std::min<double>(windows, kMaxWindowsPerColumn));
}

void SpectrogramAnalyzer::analyse(const Reader& read, int64_t first, std::vector<float>& magnitudes, bool keepMax)
{
    float* samples = mFFT->samples();
    // A negative or oversized count from the reader is clamped, and the unread tail is
    // zero-filled.
    const int64_t got = std::clamp<int64_t>(read(first, mSize, samples), 0, mSize);
    std::fill(samples + got, samples + mSize, 0.0f);
    for (int i = 0; i < mSize; ++i) {
        float x = samples[i];
        if (!std::isfinite(x)) x = 0.0f;   // a NaN sample counts as silence
        samples[i] = x * mWindow[static_cast<size_t>(i)];
    }
    mFFT->forwardReal();
    const float* spectrum = mFFT->spectrum();
    const int n = bins();
    for (int k = 0; k < n; ++k) {
        const float re = spectrum[2 * k], im = spectrum[2 * k + 1];
        const float m = re * re + im * im;   // squared; the root is taken once per column
        // The first window overwrites each bin and later windows keep the larger power.
        magnitudes[static_cast<size_t>(k)] = keepMax ? std::max(magnitudes[static_cast<size_t>(k)], m) : m;
    }
}

void SpectrogramAnalyzer::column(const Reader& read, double start, double span, float* out)
{
    const int n = bins();
    if (!mFFT || !std::isfinite(start) || !std::isfinite(span)) {
        std::fill(out, out + n, kFloorDecibels);
        return;
    }
    span = std::max(span, 0.0);
    const int windows = windowsForSpan(span);
    for (int w = 0; w < windows; ++w) {
        const double centre = start + span * (w + 0.5) / windows;
        // Each window starts half a window before its centre, and the clamp keeps the cast to
        // int64_t in range. E.g. span 4096 with window 1024 gives 4 windows starting at start,
        // start+1024 and so on, tiling the span exactly.
        const double first = std::clamp(std::floor(centre) - mSize / 2, -9.0e18, 9.0e18);
        analyse(read, static_cast<int64_t>(first), mMagnitudes, w > 0);
    }
    // This is 1e-20 in power. Anything at or below it, including 0, reads as kFloorDecibels, so
    // log10(0) is never taken.
    const double floorPower = std::pow(10.0, kFloorDecibels / 10.0);
    for (int k = 0; k < n; ++k) {
        const double power = static_cast<double>(mMagnitudes[static_cast<size_t>(k)]) * mScale * mScale;
        out[k] = power <= floorPower ? kFloorDecibels : static_cast<float>(10.0 * std::log10(power));
    }
}

} // namespace aurovel
