#pragma once
// Passes frequencies below the cut-off: a windowed band-limited impulse whose pass
// band ends at the cut-off.
#include "filters/FilterFIR.h"

namespace aurovel {

class LowPassFilter : public FilterFIR {
public:
    // "filter.lowPassFilter.frequency" (Hz), script "Frequency", 4000;
    // "filter.lowPassFilter.steepness" (taps), script "Steepness", 63.
    enum Parameter { kFrequency, kSteepness };

    static const FilterDescription& description();
    explicit LowPassFilter(const std::string& name = {});

    double frequency() const { return parameterValue(kFrequency).number(); }
    double steepness() const { return parameterValue(kSteepness).number(); }
    bool setFrequency(double hertz, std::string* error = nullptr);
    // The dialog's steepness control: values below 3 become 3.
    bool setSteepness(double taps, std::string* error = nullptr);
    // The number of taps the settings give (0: the audio passes unchanged).
    int32_t tapCount() const { return tapCountForSteepness(steepness()); }

    // The bandwidth b of the design at `rate` for M taps.
    float bandwidth(double rate, int32_t taps) const;
    // The coefficient design for data.size() taps and bandwidth b.
    void fillCoefficientData(Coefficients& data, float bandwidth) const;
    // The taps for the current settings at `rate` (empty without taps).
    Coefficients designCoefficients(double rate) const;
    // The response curve the dialog draws, at `rate`.
    ChartPoints responsePoints(double rate) const { return responseCurve(designCoefficients(rate), rate); }

    void processingWillBegin() override;

protected:
    std::string settingsProblem(double sampleRate) const override;
};

} // namespace aurovel
