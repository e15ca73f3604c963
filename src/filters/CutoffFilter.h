#pragma once
// The low-pass and high-pass effects: a windowed-sinc FIR filter designed from a
// cut-off frequency and a number of taps. The high-pass design is the low-pass one
// for the complementary frequency (half the sample rate less the cut-off), shifted
// up by half the sample rate by alternating the sign of the taps.
#include <string>

#include "filters/FilterFIR.h"

namespace aurovel {

class CutoffFilter : public FilterFIR {
public:
    // "filter.<kind>PassFilter.frequency" (Hz), script "Frequency", 4000;
    // "filter.<kind>PassFilter.steepness" (taps), script "Steepness", 63.
    enum Parameter { kFrequency, kSteepness };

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
    CutoffFilter(const FilterDescription& description, const std::string& name, bool highPass);
    // The two parameters, their user defaults under "filter.<keyPrefix>.".
    static ParameterDeclarations declarations(const std::string& keyPrefix);
    std::string settingsProblem(double sampleRate) const override;

private:
    bool mHighPass;
};

} // namespace aurovel
