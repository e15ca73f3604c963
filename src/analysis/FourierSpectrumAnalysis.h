#pragma once
// The average frequency spectrum of a range of a document: the range is read in
// blocks of one FFT length, each block mixed to mono, weighted by the chosen
// window, transformed, and the magnitudes of its bins added up; the sum is scaled
// so that a full-scale sine at a bin's centre reads about 1.0 (exactly 1.0 with the
// rectangular window). The spectrum window of the editor shows the result; this
// class holds the logic and the two remembered choices, size and window.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "datasource/DataSource.h"

namespace aurovel {

class DocumentSource;
class ProgressSheet;

class FourierSpectrumAnalysis {
public:
    enum WindowType : int32_t { kHanning = 0, kHamming = 1, kBlackman = 2, kRectangular = 3 };
    static constexpr int32_t kMinimumFftSize = 512;
    static constexpr int32_t kMaximumFftSize = 4096;

    using ChartPoints = std::vector<std::pair<float, float>>;   // (Hz, dB)

    // 512 points and the Hanning window, then the stored choices
    // "audio.fourierSpectrumAnalysis.fftSize" and "...fftWindowType" when present.
    FourierSpectrumAnalysis();

    void setSource(std::shared_ptr<DocumentSource> source) { mSource = std::move(source); }
    const std::shared_ptr<DocumentSource>& source() const { return mSource; }

    int32_t fftSize() const { return mFftSize; }
    // A power of two from 512 to 4096; anything else is refused with a reason.
    bool setFftSize(int64_t size, std::string* error = nullptr);
    int32_t fftWindowType() const { return mFftWindowType; }
    void setFftWindowType(int32_t type) { mFftWindowType = type; }
    // The size the window offers for a stored one: the next of 512, 1024, 2048, else 4096.
    static int32_t snappedFftSize(int64_t size);
    // Stores both choices as integers.
    void saveDefaults() const;

    // n coefficients of the current window type (x = i / (n - 1); one coefficient is 1).
    std::vector<float> windowDataWithLength(int64_t n) const { return windowData(mFftWindowType, n); }
    static std::vector<float> windowData(int32_t type, int64_t n);
    // One block to mono: one track as it is, several averaged.
    static void mixTracks(const TrackData& tracks, std::vector<float>& mono);
    // 20 log10 of the magnitude; -200 for exactly 0.
    static float decibelsWithScalar(float x);

    // Analyses the source's range from its start: `result` gets N/2 + 1 magnitudes,
    // bin k at k x rate / N Hz (bin 0 at 0 Hz, bin N/2 at half the rate), or nothing
    // for an empty range. A cancelled run (from `progress`) averages the blocks read.
    // False (logged) without a source or when the transform cannot be made.
    bool process(std::vector<float>& result, ProgressSheet* progress = nullptr);

    // The chart's points for a result: (0.01 Hz, bin 0), then bin i at i x rate / (2m) Hz
    // for m = result size - 1; levels in dB.
    static ChartPoints chartPoints(const std::vector<float>& result, double sampleRate);

private:
    std::shared_ptr<DocumentSource> mSource;
    int32_t mFftSize = kMinimumFftSize;
    int32_t mFftWindowType = kHanning;
};

} // namespace aurovel
