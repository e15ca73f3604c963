#include "filters/HighPassFilter.h"

#include "foundation/Log.h"

namespace aurovel {

const FilterDescription& HighPassFilter::description()
{
    static const FilterDescription d{
        .className = "HighPassFilter",
        .summary = "high-pass FIR filter: cut-off frequency and number of taps",
        .windowDescription = "HighPassFilter",
        .helpPage = "reference/filter_highPass.html",
        // The cut-off must also lie at or below half the sound's sample rate,
        // which is checked when the effect runs.
        .parameters = {{.name = "frequency",
                        .defaultsKey = "filter.highPassFilter.frequency",
                        .scriptKey = "Frequency",
                        .unit = "Hz",
                        .minimum = 1.0,
                        .maximum = 22050.0,
                        .builtIn = 4000.0,
                        .scriptDefault = 4000.0},
                       {.name = "steepness",
                        .defaultsKey = "filter.highPassFilter.steepness",
                        .scriptKey = "Steepness",
                        .unit = "taps",
                        .minimum = 0.0,
                        .maximum = 4096.0,
                        .builtIn = 63.0,
                        .scriptDefault = 63.0}},
        .create = makeFilter<HighPassFilter>,
    };
    return d;
}

HighPassFilter::HighPassFilter(const std::string& name) : FilterFIR(description(), name) {}

bool HighPassFilter::setFrequency(double hertz, std::string* error)
{
    return setParameterValue(kFrequency, ParameterValue(hertz), error);
}

bool HighPassFilter::setSteepness(double taps, std::string* error)
{
    return setParameterValue(kSteepness, ParameterValue(taps < 3.0 ? 3.0 : taps), error);
}

float HighPassFilter::bandwidth(double rate, int32_t taps) const
{
    return static_cast<float>(((rate - 2.0 * frequency()) * taps) / rate);
}

void HighPassFilter::fillCoefficientData(Coefficients& data, float b) const
{
    fillWindowedSinc(data, b, true);
}

FilterFIR::Coefficients HighPassFilter::designCoefficients(double rate) const
{
    Coefficients taps(static_cast<size_t>(tapCount()), 0.0f);
    if (!taps.empty() && rate > 0.0) fillCoefficientData(taps, bandwidth(rate, static_cast<int32_t>(taps.size())));
    return taps;
}

std::string HighPassFilter::settingsProblem(double sampleRate) const
{
    return cutoffProblem(frequency(), sampleRate);
}

void HighPassFilter::processingWillBegin()
{
    const double rate = sampleRate();
    const std::string problem = settingsProblem(rate);
    if (problem.empty()) {
        setCoefficients(std::make_shared<const Coefficients>(designCoefficients(rate)));
    } else {
        // A preview of settings that cannot run plays the sound unchanged.
        Log::format("HighPassFilter: %s; the sound passes unchanged", problem.c_str());
        setCoefficients(nullptr);
    }
    FilterFIR::processingWillBegin();
}

} // namespace aurovel
