#include "filters/Expander.h"

#include <algorithm>

#include "filters/LevelDetector.h"
#include "filters/PresetLayout.h"

namespace aurovel {

const FilterDescription& Expander::description()
{
    static const FilterDescription d{
        .className = "Expander",
        .summary = "lowers the gain below a threshold by a ratio",
        .windowDescription = "Expander",
        .helpPage = "reference/filter_expander.html",
        .presetFolder = "Expander",
        .presetKey = "filter.expander.preset",
        .parameters = {{.name = "rms",
                        .defaultsKey = "filter.expander.rms",
                        .scriptKey = "ThresholdRMS",
                        .type = ParameterType::Boolean},
                       {.name = "threshold",
                        .defaultsKey = "filter.expander.threshold",
                        .scriptKey = "ThresholdDB",
                        .unit = "dB",
                        .minimum = -120.0,
                        .maximum = 0.0,
                        .builtIn = -20.0,
                        .scriptDefault = -20.0},
                       {.name = "ratio",
                        .defaultsKey = "filter.expander.ratio",
                        .scriptKey = "Ratio",
                        .minimum = LevelDetector::kMinimumRatio,
                        .maximum = 100.0,
                        .builtIn = 5.0,
                        .scriptDefault = 5.0},
                       {.name = "attack",
                        .defaultsKey = "filter.expander.attack",
                        .scriptKey = "Attack",
                        .unit = "s",
                        .minimum = 0.0,
                        .maximum = 10.0,
                        .builtIn = 0.02,
                        .scriptDefault = 0.02},
                       {.name = "release",
                        .defaultsKey = "filter.expander.release",
                        .scriptKey = "Release",
                        .unit = "s",
                        .minimum = 0.0,
                        .maximum = 10.0,
                        .builtIn = 0.2,
                        .scriptDefault = 0.2}},
        .presetLayout = PresetLayout::standardLayoutForFolder("Expander"),
        .create = makeFilter<Expander>,
    };
    return d;
}

Expander::Expander(const std::string& name) : Filter(description(), name) {}

Expander::Expander(const FilterDescription& description, const std::string& name) : Filter(description, name) {}

void Expander::setPeak()
{
    setParameterValue(kRms, ParameterValue(false));
}

void Expander::setRms()
{
    setParameterValue(kRms, ParameterValue(true));
}

bool Expander::setThresholdLevel(double decibels, std::string* error)
{
    return setParameterValue(kThreshold, ParameterValue(decibels), error);
}

bool Expander::setRatio(double ratio, std::string* error)
{
    return setParameterValue(kRatio, ParameterValue(ratio), error);
}

bool Expander::setAttack(double seconds, std::string* error)
{
    return setParameterValue(kAttack, ParameterValue(seconds), error);
}

bool Expander::setRelease(double seconds, std::string* error)
{
    return setParameterValue(kRelease, ParameterValue(seconds), error);
}

LevelDetector::Factors Expander::factors() const
{
    return LevelDetector::factorsFor(sampleRate(), attack(), release());
}

void Expander::processingWillBegin()
{
    Filter::processingWillBegin();
    const auto tracks = static_cast<size_t>(std::max(numTracks(), 0));
    mLevels.assign(tracks, 0.0f);
    mGains.assign(tracks, kStartingGain);
}

TrackData* Expander::requestDataWithNumFrames(int32_t numFrames)
{
    TrackData* data = Filter::requestDataWithNumFrames(numFrames);
    if (!data) return nullptr;
    const auto values = parameterValues();
    const bool rms = (*values)[kRms].boolean();
    const auto threshold = static_cast<float>((*values)[kThreshold].number());
    const auto ratio = static_cast<float>((*values)[kRatio].number());
    const LevelDetector::Factors f = LevelDetector::factorsFor(sampleRate(), (*values)[kAttack].number(),
                                                               (*values)[kRelease].number());

    for (size_t t = 0; t < data->size() && t < mLevels.size(); ++t) {
        float level = mLevels[t];
        float gain = mGains[t];
        for (float& x : (*data)[t]) {
            const float dB = LevelDetector::detect(level, x, rms, f.levelFactor);
            // Below the threshold (silence included: minus infinity dB gives 0).
            float target = 1.0f;
            if (!(dB >= threshold)) target = LevelDetector::gainForDecibels((dB - threshold) * ratio);
            const float d = target >= gain ? f.attackFactor : f.releaseFactor;
            gain = gain + (target - gain) / d;
            x = x * gain;
        }
        mLevels[t] = level;
        mGains[t] = gain;
    }
    return data;
}

} // namespace aurovel
