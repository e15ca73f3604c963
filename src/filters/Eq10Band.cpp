/*
 * Holds the master gain and the ten band levels in one list parameter and turns them into a
 * per-bin factor table for the FFT base. Each setter copies the list, pads it to eleven elements
 * and replaces it as a whole. setUpFactors adds the master gain to each band and draws the curve
 * between neighbouring band centres into a fresh table of n / 2 + 1 factors. processingWillBegin
 * chooses the FFT size for 40 Hz before the base starts.
 */
#include "filters/Eq10Band.h"

#include <algorithm>
#include <cmath>

#include "filters/PresetLayout.h"

namespace aurovel {

const FilterDescription& Eq10Band::description()
{
    static const FilterDescription d{
        .className = "Eq10Band",
        .summary = "ten-band octave equaliser with a master gain",
        .windowDescription = "Eq10Band",
        .helpPage = "reference/filter_eq10band.html",
        .presetFolder = "Graphic EQ - 10 Band",
        .presetKey = "filter.eq10band.preset",
        .parameters = {{.name = "levels",
                        .defaultsKey = "filter.eq10band.levels",
                        .type = ParameterType::List,
                        .unit = "dB",
                        .minimum = -24.0,
                        .maximum = 24.0,
                        .builtInList = std::vector<double>(kBands + 1, 0.0),
                        .maxCount = kBands + 1}},
        .presetLayout = PresetLayout::standardLayoutForFolder("Graphic EQ - 10 Band"),
        .create = makeFilter<Eq10Band>,
    };
    return d;
}

Eq10Band::Eq10Band(const std::string& name) : FilterFFT(description(), name)
{
    setFFTSize(512);
}

float Eq10Band::level(int band) const
{
    const std::vector<double>& levels = (*parameterValues())[kLevels].list();
    // The band is clamped, so 0 reads band 1 and 12 reads band 10; a list too short for the index
    // reads 0 dB.
    const auto index = static_cast<size_t>(std::clamp(band, 1, kBands));
    return index < levels.size() ? static_cast<float>(levels[index]) : 0.0f;
}

float Eq10Band::masterGain() const
{
    const std::vector<double>& levels = (*parameterValues())[kLevels].list();
    return levels.empty() ? 0.0f : static_cast<float>(levels[0]);
}

bool Eq10Band::setElement(size_t index, double decibels, std::string* error)
{
    // A copy, so a refused value leaves the stored list unchanged; padding to eleven elements
    // makes every index from 0 to 10 writable.
    std::vector<double> levels = (*parameterValues())[kLevels].list();
    if (levels.size() < kBands + 1) levels.resize(kBands + 1, 0.0);
    levels[index] = decibels;
    return setParameterValue(kLevels, ParameterValue(std::move(levels)), error);
}

bool Eq10Band::setLevel(int tag, double decibels, std::string* error)
{
    // Tags 1 ... 10 and 101 ... 110 both name the bands: 103 gives 3, 0 gives 1, and 150 gives 50,
    // which is clamped to 10.
    const int band = std::clamp(tag > 100 ? tag - 100 : tag, 1, kBands);
    return setElement(static_cast<size_t>(band), decibels, error);
}

bool Eq10Band::setMasterGain(double decibels, std::string* error)
{
    return setElement(0, decibels, error);
}

void Eq10Band::resetSliders()
{
    setParameterValue(kLevels, ParameterValue(std::vector<double>(kBands + 1, 0.0)));
}

void Eq10Band::processingWillBegin()
{
    // The size is chosen before the base's own start, so the base begins with the size for 40 Hz.
    setFFTSizeForMinimumFrequency(40.0f);
    FilterFFT::processingWillBegin();
}

void Eq10Band::setUpFactors()
{
    const int32_t n = fftSize();
    const float step = static_cast<float>(sampleRate()) / static_cast<float>(n);
    // A sample rate that is zero, negative or not finite leaves the previous table in place.
    if (!(step > 0.0f) || !std::isfinite(step)) return;
    const float master = masterGain();
    int64_t bins[kBands];
    float levels[kBands];
    for (int i = 0; i < kBands; ++i) {
        // Band centres in bins. With n = 2048 at 44100 Hz the step is about 21.53 Hz, so 20 Hz
        // lands on bin 1 and 10240 Hz on bin 476.
        bins[i] = std::lround((20.0f * std::exp2(static_cast<float>(i))) / step);
        levels[i] = level(i + 1) + master;
    }
    const int64_t top = n / 2;
    // Bins that no segment reaches keep a factor of 1.
    auto factors = std::make_shared<FrequencyFactors>(static_cast<size_t>(top) + 1, 1.0f);
    for (int i = 0; i + 1 < kBands; ++i) setUpFrequencyData(*factors, bins[i], levels[i], bins[i + 1], levels[i + 1]);
    // Below the first centre the curve stays flat at band 1's level.
    setUpFrequencyData(*factors, 0, levels[0], bins[0], levels[0]);
    // Flat above the last centre up to the top bin; skipped when the last centre lies beyond the
    // table, as it can at low sample rates.
    if (bins[kBands - 1] <= top) setUpFrequencyData(*factors, bins[kBands - 1], levels[kBands - 1], top, levels[kBands - 1]);
    setFrequencyFactors(std::move(factors));
}

} // namespace aurovel
