#pragma once
// The base of the low-pass and high-pass effects: a finite-impulse-response
// filter with M taps h[0] ... h[M - 1] and one delay line per track holding the
// last M input samples, oldest first. A run primes the delay lines from the
// frames before the selection (silence before the document's start) and reads
// M - M/2 - 1 frames past its end, so the output is centred on the input: no
// delay, no start-up ramp, and exactly as many frames as selected. Without
// coefficients the audio passes unchanged.
#include <complex>
#include <memory>
#include <utility>
#include <vector>

#include "filters/Filter.h"

namespace aurovel {

class FilterFIR : public Filter {
public:
    using Coefficients = std::vector<float>;
    using ChartPoints = std::vector<std::pair<float, float>>;   // (Hz, dB)

    FilterFIR(const FilterDescription& description, const std::string& name);
    ~FilterFIR() override;

    std::shared_ptr<const Coefficients> coefficients() const { return mCoefficients; }
    void setCoefficients(std::shared_ptr<const Coefficients> coefficients);
    // Per track, the last M samples read, oldest first.
    const TrackData& buffers() const { return mBuffers; }

    // Refuses (with the reason, changing nothing) settings that cannot run at the
    // source's sample rate, then runs as any effect.
    Outcome performWithController(FilterController& controller, std::string* error = nullptr) override;
    // Primes the delay lines for the installed coefficients.
    void processingWillBegin() override;
    TrackData* requestDataWithNumFrames(int32_t numFrames) override;

    // The zero-padded discrete Fourier transform of `x`, N = size x padding:
    // bins 0 ... N/2 - 1 as (real, imaginary), summed in single precision.
    static std::vector<std::complex<float>> fourierTransform(const std::vector<float>& x, int padding);
    // The frequency response of `taps` at `sampleRate` for the dialog's chart:
    // 8M points (j x rate / 16M Hz, 0 Hz drawn at 0.01 Hz; 20 log10 of the
    // magnitude, -200 dB where it is 0). Empty below 3 taps.
    static ChartPoints responseCurve(const Coefficients& taps, double sampleRate);

protected:
    // Why the current settings cannot run at `sampleRate`; empty when they can.
    virtual std::string settingsProblem(double sampleRate) const;

    // Shared by the low-pass and high-pass designs.
    // The tap count for a steepness: truncated; 0 or less gives none (the audio
    // passes unchanged), 1 and 2 become 3.
    static int32_t tapCountForSteepness(double steepness);
    // Windowed band-limited impulse of M = data.size() taps and bandwidth b
    // (pass band up to b/2 x rate/M Hz); `alternate` negates odd offsets from the
    // centre, which mirrors the response about a quarter of the sample rate.
    static void fillWindowedSinc(Coefficients& data, float bandwidth, bool alternate);
    // Empty when `frequency` Hz is a usable cut-off at `sampleRate`.
    static std::string cutoffProblem(double frequency, double sampleRate);

private:
    std::shared_ptr<const Coefficients> mCoefficients;
    TrackData mBuffers;
    // The taps with zeros in front up to a multiple of 8, so every dot product
    // runs over whole vectors; rebuilt when the coefficients change.
    std::vector<float> mPaddedTaps;
    std::shared_ptr<const Coefficients> mPaddedTapsSource;
    std::vector<float> mWork;
};

} // namespace aurovel
