/*
 * Filters each track either by removing a running estimate of its mean or by adding a fixed
 * fraction of full scale, as the autoRemove flag chooses. The offset is held twice, as a fraction
 * and as a percent, and every setter keeps the two in step (percent = fraction x 100).
 * processingWillBegin must run before blocks are requested: it sizes the per-track estimates and
 * sets the smoothing coefficient. requestDataWithNumFrames then reads the settings once per block
 * and carries each track's estimate over to the next block.
 */
#include "filters/DCOffset.h"

#include <algorithm>
#include <cmath>

namespace aurovel {

const FilterDescription& DCOffset::description()
{
    static const FilterDescription d{
        .className = "DCOffset",
        .summary = "removes a constant offset; with By, adds By percent of full scale instead",
        .windowDescription = "DCOffset",
        .parameters = {{.name = "autoRemove",
                        .defaultsKey = "filter.dcOffset.autoRemove",
                        .type = ParameterType::Boolean,
                        .builtIn = 1.0},
                       {.name = "offset", .defaultsKey = "filter.dcOffset.offset", .minimum = -1.0, .maximum = 1.0},
                       {.name = "offsetPercent", .scriptKey = "By", .unit = "%", .minimum = -100.0, .maximum = 100.0}},
        .create = makeFilter<DCOffset>,
    };
    return d;
}

DCOffset::DCOffset(const std::string& name) : Filter(description(), name)
{
    // The percent has no stored setting of its own, so it is derived from the current fraction:
    // 0.05 becomes 5.
    setParameterValue(kOffsetPercent, ParameterValue(parameterValue(kOffset).number() * 100.0));
}

bool DCOffset::setDcOffset(double fraction, std::string* error)
{
    ParameterValue accepted;
    // The declaration checks the range before anything changes, and the value it accepts, not the
    // argument, is what gets stored.
    if (!parameterDeclarations()[kOffset].accept(ParameterValue(fraction), accepted, error)) return false;
    setParameterValue(kOffset, accepted);
    setParameterValue(kOffsetPercent, ParameterValue(accepted.number() * 100.0));
    return true;
}

bool DCOffset::setDcOffsetPercent(double percent, std::string* error)
{
    ParameterValue accepted;
    if (!parameterDeclarations()[kOffsetPercent].accept(ParameterValue(percent), accepted, error)) return false;
    setParameterValue(kOffsetPercent, accepted);
    // The inverse of setDcOffset: 50 % becomes 0.5.
    setParameterValue(kOffset, ParameterValue(accepted.number() / 100.0));
    return true;
}

void DCOffset::setRemoveOffset()
{
    setParameterValue(kAutoRemove, ParameterValue(true));
}

void DCOffset::setApplyOffset()
{
    setParameterValue(kAutoRemove, ParameterValue(false));
}

bool DCOffset::setParameters(const ParameterDictionary& arguments, std::string* error)
{
    const auto it = arguments.find("By");
    // Without "By" the filter switches to automatic removal and zeroes both forms of the fixed
    // offset.
    if (it == arguments.end()) {
        setParameterValue(kOffset, ParameterValue(0.0));
        setParameterValue(kOffsetPercent, ParameterValue(0.0));
        setRemoveOffset();
        return true;
    }
    ParameterValue percent;
    // "By" is checked against the percent range first, so a refused value leaves the mode and both
    // offsets as they were.
    if (!parameterDeclarations()[kOffsetPercent].accept(it->second, percent, error)) return false;
    setDcOffsetPercent(percent.number());
    setApplyOffset();
    return true;
}

void DCOffset::processingWillBegin()
{
    Filter::processingWillBegin();
    // One estimate per track, each starting at 0; a negative track count gives an empty vector.
    mOffsets.assign(static_cast<size_t>(std::max(numTracks(), 0)), 0.0f);
    // The estimate follows the mean with a time constant of about 1/40 s. A
    // coefficient above 1 (rates below 40 Hz) would make it overshoot, so it is
    // held at 1; a rate that is not a positive number leaves the estimate at 0.
    const double rate = sampleRate();
    // At 44100 Hz f = 40 / 44100, about 0.00091; at 20 Hz, 40 / 20 = 2 is held at 1.
    const double f = std::isfinite(rate) && rate > 0.0 ? std::min(40.0 / rate, 1.0) : 0.0;
    mFactor = static_cast<float>(f);
}

TrackData* DCOffset::requestDataWithNumFrames(int32_t numFrames)
{
    TrackData* data = Filter::requestDataWithNumFrames(numFrames);
    if (!data) return nullptr;
    const auto values = parameterValues();
    const bool automatic = (*values)[kAutoRemove].boolean();
    const auto offset = static_cast<float>((*values)[kOffset].number());
    for (size_t t = 0; t < data->size(); ++t) {
        std::vector<float>& buffer = (*data)[t];
        if (!automatic) {
            // Fixed mode adds the same offset to every sample of every track and ignores the
            // estimates.
            for (float& s : buffer) s += offset;
            continue;
        }
        // In automatic mode, a track beyond those counted at processingWillBegin passes through
        // unchanged.
        if (t >= mOffsets.size()) continue;
        float o = mOffsets[t];
        const float f = mFactor;
        for (float& s : buffer) {
            const float x = s;
            // o moves towards -x by the fraction f. With a constant x = 0.1 and f = 0.5: o = -0.05
            // and s = 0.05, then o = -0.075 and s = 0.025, so the output tends to 0. With f = 1, o
            // = -x and every sample becomes 0.
            o = o - (o + x) * f;
            s = x + o;
        }
        // Stored so that the next block continues from this estimate.
        mOffsets[t] = o;
    }
    return data;
}

} // namespace aurovel
