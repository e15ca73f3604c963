/*
 * Designs the low-pass and high-pass effects. It declares their frequency and steepness parameters
 * and turns the cut-off and tap count into a bandwidth for a windowed-sinc design. Before
 * processing it installs the resulting taps, or none when the settings cannot run at the sound's
 * rate.
 */
#include "filters/CutoffFilter.h"

#include "foundation/Log.h"

namespace aurovel {

CutoffFilter::CutoffFilter(const FilterDescription& description, const std::string& name, bool highPass)
    : FilterFIR(description, name), mHighPass(highPass)
{
}

ParameterDeclarations CutoffFilter::declarations(const std::string& keyPrefix)
{
    // The cut-off must also lie at or below half the sound's sample rate, which
    // is checked when the effect runs.
    return {{.name = "frequency",
             .defaultsKey = "filter." + keyPrefix + ".frequency",
             .scriptKey = "Frequency",
             .unit = "Hz",
             .minimum = 1.0,
             .maximum = 22050.0,
             .builtIn = 4000.0,
             .scriptDefault = 4000.0},
            {.name = "steepness",
             .defaultsKey = "filter." + keyPrefix + ".steepness",
             .scriptKey = "Steepness",
             .unit = "taps",
             .minimum = 0.0,
             .maximum = 4096.0,
             .builtIn = 63.0,
             .scriptDefault = 63.0}};
}

bool CutoffFilter::setFrequency(double hertz, std::string* error)
{
    return setParameterValue(kFrequency, ParameterValue(hertz), error);
}

bool CutoffFilter::setSteepness(double taps, std::string* error)
{
    // Only this setter raises small values; the parameter itself accepts down to 0.
    return setParameterValue(kSteepness, ParameterValue(taps < 3.0 ? 3.0 : taps), error);
}

float CutoffFilter::bandwidth(double rate, int32_t taps) const
{
    // Example at 44100 Hz, 4000 Hz, 63 taps: low-pass 8000 x 63 / 44100 ≈ 11.43; high-pass 36100 x
    // 63 / 44100 ≈ 51.57.
    const double passBand = mHighPass ? rate - 2.0 * frequency() : 2.0 * frequency();
    return static_cast<float>((passBand * taps) / rate);
}

void CutoffFilter::fillCoefficientData(Coefficients& data, float b) const
{
    fillWindowedSinc(data, b, mHighPass);
}

FilterFIR::Coefficients CutoffFilter::designCoefficients(double rate) const
{
    Coefficients taps(static_cast<size_t>(tapCount()), 0.0f);
    // With no taps or no usable rate the result stays empty or all zero rather than dividing by
    // the rate.
    if (!taps.empty() && rate > 0.0) fillCoefficientData(taps, bandwidth(rate, static_cast<int32_t>(taps.size())));
    return taps;
}

std::string CutoffFilter::settingsProblem(double sampleRate) const
{
    return cutoffProblem(frequency(), sampleRate);
}

void CutoffFilter::processingWillBegin()
{
    const double rate = sampleRate();
    const std::string problem = settingsProblem(rate);
    if (problem.empty()) {
        // The design uses the rate found at start, so a rate change needs a new start.
        setCoefficients(std::make_shared<const Coefficients>(designCoefficients(rate)));
    } else {
        // A preview of settings that cannot run plays the sound unchanged.
        Log::format("%s: %s; the sound passes unchanged", className().c_str(), problem.c_str());
        setCoefficients(nullptr);
    }
    // The base begins only after the coefficients for this run are in place.
    FilterFIR::processingWillBegin();
}

} // namespace aurovel
