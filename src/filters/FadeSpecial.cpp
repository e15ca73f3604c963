/*
 * Multiplies each block the base Filter delivers by a piecewise-linear gain envelope read from one
 * list parameter. envelopeFromDataPoints pairs and sorts that list, and the static levelAtPosition
 * finds the gain by binary search. processingWillBegin must run before the first block: it zeroes
 * mMark and records the selection length, so frame first + k sits at position (first + k) /
 * length. The sorted envelope is cached per parameter snapshot.
 */
#include "filters/FadeSpecial.h"

#include <algorithm>

#include "datasource/DocumentSource.h"
#include "filters/PresetLayout.h"

namespace aurovel {

const FilterDescription& FadeSpecial::description()
{
    // One list parameter; the built-in list 0, 1, 1, 1 is the points (0, 1) and (1, 1), and the
    // element ranges hold x and y each to 0 ... 1.
    static const FilterDescription d{
        .className = "FadeSpecial",
        .summary = "multiplies the selection by a gain envelope of points (position 0-1, gain 0-1)",
        .windowDescription = "FadeSpecial",
        .presetFolder = "Fade Special",
        .presetKey = "filter.fadeSpecial.preset",
        .parameters = {{.name = "dataPoints",
                        .defaultsKey = "filter.fadeSpecial.dataPoints",
                        .scriptKey = "DataPoints",
                        .type = ParameterType::List,
                        .builtInList = {0.0, 1.0, 1.0, 1.0},
                        .scriptDefaultList = {},
                        .elementRanges = {{0.0, 1.0}, {0.0, 1.0}}}},
        .presetLayout = PresetLayout::standardLayoutForFolder("Fade Special"),
        .create = makeFilter<FadeSpecial>,
    };
    return d;
}

FadeSpecial::FadeSpecial(const std::string& name) : Filter(description(), name) {}

std::vector<double> FadeSpecial::dataPoints() const
{
    return parameterValue(kDataPoints).list();
}

bool FadeSpecial::setDataPoints(const std::vector<double>& points, std::string* error)
{
    return setParameterValue(kDataPoints, ParameterValue(points), error);
}

const std::vector<double>& FadeSpecial::factoryDefaultDataPoints()
{
    return description().parameters[kDataPoints].builtInList;
}

void FadeSpecial::resetEnvelope()
{
    setDataPoints(factoryDefaultDataPoints());
}

FadeSpecial::Envelope FadeSpecial::envelopeFromDataPoints(const std::vector<double>& points)
{
    Envelope envelope;
    envelope.reserve(points.size() / 2);
    // The test i + 1 < size stops before an unpaired last number: {0.5, 0.2, 0, 1, 0.7} gives
    // (0.5, 0.2) and (0, 1), drops 0.7, and sorts to (0, 1), (0.5, 0.2).
    for (size_t i = 0; i + 1 < points.size(); i += 2) {
        envelope.emplace_back(static_cast<float>(points[i]), static_cast<float>(points[i + 1]));
    }
    std::stable_sort(envelope.begin(), envelope.end(), [](const Point& a, const Point& b) { return a.first < b.first; });
    return envelope;
}

float FadeSpecial::levelAtPosition(const Envelope& envelope, float position)
{
    if (envelope.empty()) return 0.0f;
    // The first point whose x is greater than the position.
    const auto next = std::upper_bound(envelope.begin(), envelope.end(), position,
                                       [](float u, const Point& p) { return u < p.first; });
    // A position before the first point, or at or after the last one, takes that end point's gain.
    if (next == envelope.begin()) return envelope.front().second;
    if (next == envelope.end()) return envelope.back().second;
    const auto [x0, y0] = *(next - 1);
    const auto [x1, y1] = *next;
    const float w = x1 - x0;
    // A width that is not positive (NaN included) answers the left point's gain instead of
    // dividing.
    if (!(w > 0.0f)) return y0;
    // Example: between (0, 1) and (0.5, 0.2), position 0.25 gives 1 + (0.2 - 1) * 0.5 = 0.6.
    return y0 + (y1 - y0) * ((position - x0) / w);
}

float FadeSpecial::levelAtPosition(float position) const
{
    return levelAtPosition(envelopeFromDataPoints(parameterValue(kDataPoints).list()), position);
}

void FadeSpecial::processingWillBegin()
{
    mMark = 0;
    // At least 1, so an empty selection cannot divide by zero when positions are computed.
    mMax = std::max<int64_t>(numFrames(), 1);
    Filter::processingWillBegin();
}

TrackData* FadeSpecial::requestDataWithNumFrames(int32_t numFrames)
{
    TrackData* data = Filter::requestDataWithNumFrames(numFrames);
    const int64_t first = mMark;
    // The counter moves on by the requested count before the null check, so a missing block still
    // shifts later positions; a negative request counts as 0.
    mMark += std::max(numFrames, 0);
    if (!data) return nullptr;

    const auto values = parameterValues();
    // Snapshots are replaced whole on every change, so comparing pointers tells whether the values
    // changed, and one snapshot serves the whole block.
    if (values != mEnvelopeValues) {
        mEnvelope = envelopeFromDataPoints((*values)[kDataPoints].list());
        mEnvelopeValues = values;
    }
    size_t frames = 0;
    for (const auto& buffer : *data) frames = std::max(frames, buffer.size());
    mGains.resize(frames);
    const auto total = static_cast<double>(mMax);
    // Example: 8 frames in blocks of 4; the second block has first = 4, so its frames sit at 0.5,
    // 0.625, 0.75 and 0.875.
    for (size_t k = 0; k < frames; ++k) {
        // The position rounded once to single precision, exact at any length.
        const auto u = static_cast<float>(static_cast<double>(first + static_cast<int64_t>(k)) / total);
        mGains[k] = levelAtPosition(mEnvelope, u);
    }
    for (auto& buffer : *data) {
        for (size_t k = 0; k < buffer.size(); ++k) buffer[k] *= mGains[k];
    }
    return data;
}

} // namespace aurovel
