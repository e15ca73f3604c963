/*
 * Builds the three-band curve as a table of per-bin factors for the FFT base. Low, mid and high
 * each get the overall gain added, and setUpFactors then fills the table from bin 0 to the top bin
 * in four segments. processingWillBegin chooses the FFT size for 40 Hz before the base starts.
 */
#include "filters/Eq3Band.h"

#include <cmath>

#include "filters/PresetLayout.h"

namespace aurovel {

namespace {

ParameterDeclaration level(const char* name, const char* key)
{
    // All four parameters share this unit and range and differ only in name and key.
    return {.name = name, .defaultsKey = key, .unit = "dB", .minimum = -24.0, .maximum = 24.0};
}

} // namespace

const FilterDescription& Eq3Band::description()
{
    static const FilterDescription d{
        .className = "Eq3Band",
        .summary = "three-band equaliser: low, mid and high levels and an overall gain",
        .windowDescription = "Eq3Band",
        .helpPage = "reference/filter_eq3band.html",
        .presetFolder = "Graphic EQ -  3 Band",
        .presetKey = "filter.eq3band.preset",
        .parameters = {level("low", "filter.eq3band.low"), level("mid", "filter.eq3band.mid"),
                       level("high", "filter.eq3band.high"), level("gain", "filter.eq3band.gain")},
        .presetLayout = PresetLayout::standardLayoutForFolder("Graphic EQ -  3 Band"),
        .create = makeFilter<Eq3Band>,
    };
    return d;
}

Eq3Band::Eq3Band(const std::string& name) : FilterFFT(description(), name)
{
    setFFTSize(512);
}

void Eq3Band::processingWillBegin()
{
    setFFTSizeForMinimumFrequency(40.0f);
    FilterFFT::processingWillBegin();
}

void Eq3Band::setUpFactors()
{
    const int32_t n = fftSize();
    const float step = static_cast<float>(sampleRate()) / static_cast<float>(n);
    // A sample rate that is zero, negative or not finite leaves the previous table in place.
    if (!(step > 0.0f) || !std::isfinite(step)) return;
    const auto values = parameterValues();
    const auto gain = static_cast<float>((*values)[kGain].number());
    const float low = static_cast<float>((*values)[kLow].number()) + gain;
    const float mid = static_cast<float>((*values)[kMid].number()) + gain;
    const float high = static_cast<float>((*values)[kHigh].number()) + gain;
    const int64_t top = n / 2;
    // With n = 2048 at 44100 Hz (a step of about 21.53 Hz): bL = 4, bM = 116, bH = 557, and top =
    // 1024.
    const int64_t bL = std::lround(80.0f / step);
    const int64_t bM = std::lround(2500.0f / step);
    const int64_t bH = std::lround(12000.0f / step);

    auto factors = std::make_shared<FrequencyFactors>(static_cast<size_t>(top) + 1, 1.0f);
    // Below 80 Hz the curve stays flat at the low level.
    setUpFrequencyData(*factors, 0, low, bL, low);
    setUpFrequencyData(*factors, bL, low, bM, mid);
    setUpFrequencyData(*factors, bM, mid, bH, high);
    // Only when 12000 Hz lies within the table: at a 22050 Hz rate with n = 2048, bH is 1114,
    // which is above the top bin of 1024, so this segment is skipped.
    if (bH <= top) setUpFrequencyData(*factors, bH, high, top, high);
    setFrequencyFactors(std::move(factors));
}

} // namespace aurovel
