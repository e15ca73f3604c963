#pragma once
// One column of a spectrogram: the magnitudes of a short-time Fourier transform
// (Hann window) over the frames under one pixel column of a track, in decibels
// relative to a full-scale sine (a full-scale sine at a bin's centre reads 0 dB).
//
// A column narrower than the window is analysed by one window centred on it, so
// neighbouring columns overlap. A wider column is analysed by several windows
// spread evenly across it (at most kMaxWindowsPerColumn, hopping when the column
// holds more) and each bin keeps its largest magnitude, so a short sound inside
// the column still shows.
//
// One analyzer belongs to one thread at a time: it owns its FFT set-up and buffers.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace aurovel {

class FFTSetup;

class SpectrogramAnalyzer {
public:
    static constexpr int kMaxWindowsPerColumn = 16;
    // The value of a bin that is exactly 0.
    static constexpr float kFloorDecibels = -200.0f;

    // `count` samples from `offset` (offset may be negative; frames outside the
    // track read as 0): fills `out` and answers how many were delivered.
    using Reader = std::function<int64_t(int64_t offset, int64_t count, float* out)>;

    // The window size is made a power of two in 256 .. 8192.
    explicit SpectrogramAnalyzer(int windowSize);
    ~SpectrogramAnalyzer();
    SpectrogramAnalyzer(const SpectrogramAnalyzer&) = delete;
    SpectrogramAnalyzer& operator=(const SpectrogramAnalyzer&) = delete;

    int windowSize() const { return mSize; }
    int bins() const { return mSize / 2 + 1; }

    // The column of frames [start, start + span): bins() values into `out`.
    void column(const Reader& read, double start, double span, float* out);
    // How many windows analyse a column of `span` frames.
    int windowsForSpan(double span) const;

private:
    void analyse(const Reader& read, int64_t first, std::vector<float>& magnitudes, bool keepMax);

    int mSize;
    std::unique_ptr<FFTSetup> mFFT;
    std::vector<float> mWindow;
    std::vector<float> mMagnitudes;
    double mScale = 1.0;
};

} // namespace aurovel
