/*
 * Turns the (Hz, dB) curve into the FFT filter's per-bin factors. The points are sorted by
 * frequency and each is rounded to its nearest bin. Each neighbouring pair is handed to
 * setUpFrequencyData, and the last level is carried on to the bin at half the FFT size.
 */
#include "filters/GraphicEqualizer.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "filters/PresetLayout.h"

namespace aurovel {

const FilterDescription& GraphicEqualizer::description()
{
    static const FilterDescription d{
        .className = "GraphicEqualizer",
        .summary = "equaliser following a curve of (Hz, dB) points",
        .windowDescription = "GraphicEqualizer",
        .helpPage = "reference/filter_graphicEq.html",
        .presetFolder = "Graphic Equalizer",
        .presetKey = "filter.graphicEqualizer.preset",
        .parameters = {{.name = "dataPoints",
                        .defaultsKey = "filter.graphicEqualizer.dataPoints",
                        .scriptKey = "DataPoints",
                        .type = ParameterType::List,
                        .builtInList = factoryDefaultDataPoints(),
                        .scriptDefaultList = {},
                        .elementRanges = {{0.0, 30000.0}, {-60.0, 24.0}},
                        .maxCount = 512}},
        .presetLayout = PresetLayout::standardLayoutForFolder("Graphic Equalizer"),
        .create = makeFilter<GraphicEqualizer>,
    };
    return d;
}

GraphicEqualizer::GraphicEqualizer(const std::string& name) : FilterFFT(description(), name) {}

std::vector<double> GraphicEqualizer::factoryDefaultDataPoints()
{
    return {20.0, 0.0, 25000.0, 0.0};
}

bool GraphicEqualizer::setDataPoints(const std::vector<double>& points, std::string* error)
{
    return setParameterValue(kDataPoints, ParameterValue(points), error);
}

void GraphicEqualizer::resetEnvelope()
{
    setDataPoints(factoryDefaultDataPoints());
}

void GraphicEqualizer::processingWillBegin()
{
    // Chosen before the base class begins, so that its processing works with this FFT size.
    setFFTSizeForMinimumFrequency(15.0f);
    FilterFFT::processingWillBegin();
}

void GraphicEqualizer::setUpFrequencyFactors()
{
    const std::vector<double> flat = dataPoints();
    // Fewer than two points: no factors are installed.
    if (flat.size() < 4) {
        setFrequencyFactors(nullptr);
        return;
    }
    const int32_t n = fftSize();
    const float step = static_cast<float>(sampleRate()) / static_cast<float>(n);
    // With a zero or non-finite rate the previous factors stay installed.
    if (!(step > 0.0f) || !std::isfinite(step)) return;

    // In order of frequency, so that every bin lies on the curve.
    std::vector<std::pair<float, float>> points;
    // An odd trailing value has no partner and is ignored.
    for (size_t i = 0; i + 1 < flat.size(); i += 2) {
        points.emplace_back(static_cast<float>(flat[i]), static_cast<float>(flat[i + 1]));
    }
    // Stable, so points at the same frequency keep their entered order.
    std::stable_sort(points.begin(), points.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

    const int64_t top = n / 2;
    // One factor for each bin 0 ... n/2, starting at 1.
    auto factors = std::make_shared<FrequencyFactors>(static_cast<size_t>(top) + 1, 1.0f);
    int64_t previousBin = 0;
    // The first segment runs from bin 0 to the first point at that point's level, so the curve is
    // flat below it.
    float previousLevel = points.front().second;
    for (const auto& [x, level] : points) {
        // Example: 44100 Hz and n = 4096 give a step of about 10.77 Hz, so 20 Hz lands on bin 2.
        const int64_t bin = std::lround(x / step);
        setUpFrequencyData(*factors, previousBin, previousLevel, bin, level);
        previousBin = bin;
        previousLevel = level;
    }
    // Holds the last level up to the top bin; a last point above that bin skips this step.
    if (previousBin <= top) setUpFrequencyData(*factors, previousBin, previousLevel, top, previousLevel);
    setFrequencyFactors(std::move(factors));
}

} // namespace aurovel
