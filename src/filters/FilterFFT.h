#pragma once
// The base of the equalisers: filters every track by short-time Fourier transform
// with overlap-add. Windows of N samples overlapping by half are weighted by a Hann
// window, transformed, every bin multiplied by a real gain (the frequency factors,
// bins 0 ... N/2), transformed back and added into an accumulator. A run reads
// half a window before and after the selection, so the output is aligned with the
// input and exactly as long; over the first half window it cross-fades from the
// unprocessed to the processed signal.
//
// Subclasses choose N (setFFTSize() before calling this processingWillBegin())
// and build their factors in setUpFactors(), which runs at the start of a run and
// again before any block once the settings have changed, so a preview follows the
// controls. The factor table is replaced whole; a block uses one table throughout.
#include <cstdint>
#include <memory>
#include <vector>

#include "filters/Filter.h"
#include "foundation/SharedSnapshot.h"

namespace aurovel {

class FFTSetup;

class FilterFFT : public Filter {
public:
    using FrequencyFactors = std::vector<float>;

    // Window lengths are powers of two in this range.
    static constexpr int32_t kMinimumFFTSize = 4;
    static constexpr int32_t kMaximumFFTSize = 1 << 18;

    FilterFFT(const FilterDescription& description, const std::string& name);
    ~FilterFFT() override;

    int32_t fftSize() const { return mFFTSize; }
    // Taken up to a power of two inside the range.
    void setFFTSize(int32_t size);

    // N/2 + 1 gains, bin 0 (0 Hz) to bin N/2 (half the sample rate); none: no change.
    std::shared_ptr<const FrequencyFactors> frequencyFactors() const { return mFrequencyFactors.load(); }
    void setFrequencyFactors(std::shared_ptr<const FrequencyFactors> factors);

    // The smallest power of two whose bin spacing rate / N is at most `frequency`:
    // 2^ceil(log2(rate / frequency)) in single precision. 0 when either is not
    // finite and positive.
    static float fftSizeForMinimumFrequency(float frequency, double sampleRate);
    float fftSizeForMinimumFrequency(float frequency) const { return fftSizeForMinimumFrequency(frequency, sampleRate()); }

    // Bins lowerStep ... upperStep (those inside `data`) follow half a cosine period
    // from lowerLevel to upperLevel (dB), stored as linear gains. Logs and changes
    // nothing when upperStep < lowerStep.
    static void setUpFrequencyData(FrequencyFactors& data, int64_t lowerStep, float lowerLevel, int64_t upperStep,
                                   float upperLevel);

    // 0.5 - 0.5 cos(2 pi x).
    static float hanningWindowAtPosition(float x);

    void processingWillBegin() override;
    TrackData* requestDataWithNumFrames(int32_t numFrames) override;

protected:
    // setFFTSize(fftSizeForMinimumFrequency(frequency)), kept inside the range.
    void setFFTSizeForMinimumFrequency(float frequency);
    // Builds the factors for fftSize() and sampleRate() from the current settings
    // and installs them. Base: nothing (no factors: the audio passes unchanged).
    virtual void setUpFactors();

private:
    void refillOutputBuffers();
    // Filters one window of `input` into the overlap-add accumulator `output`,
    // which moves on by half a window: its first half is then finished.
    void filterWithInput(const std::vector<float>& input, std::vector<float>& output);
    // Rebuilds mSpectrumGains when the installed factors are not the ones it was made from.
    void updateSpectrumGains();
    void setUpFactorsIfSettingsChanged();

    int32_t mFFTSize = 1024;
    std::unique_ptr<FFTSetup> mFFTSetup;
    TrackData mInputData;    // per track: the current input window, N floats
    TrackData mOutputData;   // per track: the overlap-add accumulator, N floats
    std::vector<float> mWindowFactors;
    // The factors of the current block, each bin's gain twice (for its real and
    // imaginary parts) and divided by N, which undoes the transforms' scaling in
    // the same product. Empty: the block passes unchanged.
    std::vector<float> mSpectrumGains;
    std::shared_ptr<const FrequencyFactors> mSpectrumGainsSource;
    SharedSnapshot<const FrequencyFactors> mFrequencyFactors;
    std::shared_ptr<const ParameterValues> mFactorSettings;   // what the factors were built from
    int32_t mOutputOffset = 0;
    int64_t mOutputRemain = 0;
    bool mReady = false;
    TrackData mAnswer;
};

} // namespace aurovel
