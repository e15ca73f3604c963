#include "filters/Compressor.h"

#include <algorithm>

#include "filters/LevelDetector.h"
#include "filters/PresetLayout.h"

namespace aurovel {

const FilterDescription& Compressor::description()
{
    static const FilterDescription d{
        .className = "Compressor",
        .summary = "lowers the gain above a threshold by a ratio; make-up gain automatic unless PostGain is given",
        .windowDescription = "Compressor",
        .helpPage = "reference/filter_compressor.html",
        .presetFolder = "Compressor",
        .presetKey = "filter.compressor.preset",
        .parameters = {{.name = "rms",
                        .defaultsKey = "filter.compressor.rms",
                        .scriptKey = "ThresholdRMS",
                        .type = ParameterType::Boolean},
                       {.name = "threshold",
                        .defaultsKey = "filter.compressor.threshold",
                        .scriptKey = "ThresholdDB",
                        .unit = "dB",
                        .minimum = -120.0,
                        .maximum = 0.0,
                        .builtIn = -20.0,
                        .scriptDefault = -20.0},
                       {.name = "ratio",
                        .defaultsKey = "filter.compressor.ratio",
                        .scriptKey = "Ratio",
                        .minimum = LevelDetector::kMinimumRatio,
                        .maximum = 100.0,
                        .builtIn = 15.0,
                        .scriptDefault = 15.0},
                       {.name = "attack",
                        .defaultsKey = "filter.compressor.attack",
                        .scriptKey = "Attack",
                        .unit = "s",
                        .minimum = 0.0,
                        .maximum = 10.0},
                       {.name = "release",
                        .defaultsKey = "filter.compressor.release",
                        .scriptKey = "Release",
                        .unit = "s",
                        .minimum = 0.0,
                        .maximum = 10.0,
                        .builtIn = 0.2,
                        .scriptDefault = 0.2},
                       {.name = "postGain",
                        .defaultsKey = "filter.compressor.postGain",
                        .scriptKey = "PostGain",
                        .unit = "dB",
                        .minimum = -120.0,
                        .maximum = 120.0},
                       {.name = "postGainAutomatic",
                        .defaultsKey = "filter.compressor.postGainAutomatic",
                        .type = ParameterType::Boolean,
                        .builtIn = 1.0}},
        .presetLayout = PresetLayout::standardLayoutForFolder("Compressor"),
        .create = makeFilter<Compressor>,
    };
    return d;
}

Compressor::Compressor(const std::string& name) : Filter(description(), name)
{
    adjustPostGain();
}

void Compressor::setPeak()
{
    setParameterValue(kRms, ParameterValue(false));
    adjustPostGain();
}

void Compressor::setRms()
{
    setParameterValue(kRms, ParameterValue(true));
    adjustPostGain();
}

bool Compressor::setThresholdLevel(double decibels, std::string* error)
{
    if (!setParameterValue(kThreshold, ParameterValue(decibels), error)) return false;
    adjustPostGain();
    return true;
}

bool Compressor::setRatio(double ratio, std::string* error)
{
    if (!setParameterValue(kRatio, ParameterValue(ratio), error)) return false;
    adjustPostGain();
    return true;
}

bool Compressor::setAttack(double seconds, std::string* error)
{
    return setParameterValue(kAttack, ParameterValue(seconds), error);
}

bool Compressor::setRelease(double seconds, std::string* error)
{
    return setParameterValue(kRelease, ParameterValue(seconds), error);
}

void Compressor::setAutomatic()
{
    setParameterValue(kPostGainAutomatic, ParameterValue(true));
    adjustPostGain();
}

void Compressor::setManual()
{
    setParameterValue(kPostGainAutomatic, ParameterValue(false));
}

bool Compressor::setPostGainLevel(double decibels, std::string* error)
{
    if (!setParameterValue(kPostGain, ParameterValue(decibels), error)) return false;
    setManual();
    return true;
}

double Compressor::automaticPostGain(bool rms, double thresholdDB, double ratio)
{
    const double o = rms ? -8.0 : -4.0;
    return o - (1.0 - 1.0 / ratio) * thresholdDB;
}

void Compressor::adjustPostGain()
{
    if (!postGainAutomatic()) return;
    const auto values = parameterValues();
    const ParameterDeclaration& p = parameterDeclarations()[kPostGain];
    // The value shown and stored; processing computes it afresh from the
    // threshold and ratio, so holding it within the control's range loses nothing.
    const double gain =
        automaticPostGain((*values)[kRms].boolean(), (*values)[kThreshold].number(), (*values)[kRatio].number());
    setParameterValue(kPostGain, ParameterValue(std::clamp(gain, p.minimum, p.maximum)));
}

bool Compressor::setParameters(const ParameterDictionary& arguments, std::string* error)
{
    if (!Filter::setParameters(arguments, error)) return false;
    if (arguments.count("PostGain")) {
        setManual();
    } else {
        setAutomatic();
    }
    return true;
}

bool Compressor::loadPresetData(const std::vector<uint8_t>& data, std::string* error)
{
    if (!Filter::loadPresetData(data, error)) return false;
    adjustPostGain();
    return true;
}

LevelDetector::Factors Compressor::factors() const
{
    return LevelDetector::factorsFor(sampleRate(), attack(), release());
}

void Compressor::processingWillBegin()
{
    Filter::processingWillBegin();
    const auto tracks = static_cast<size_t>(std::max(numTracks(), 0));
    mLevels.assign(tracks, 0.0f);
    mGains.assign(tracks, 1.0f);
}

TrackData* Compressor::requestDataWithNumFrames(int32_t numFrames)
{
    TrackData* data = Filter::requestDataWithNumFrames(numFrames);
    if (!data) return nullptr;
    const auto values = parameterValues();
    const bool rms = (*values)[kRms].boolean();
    const auto threshold = static_cast<float>((*values)[kThreshold].number());
    const auto ratio = static_cast<float>((*values)[kRatio].number());
    const LevelDetector::Factors f = LevelDetector::factorsFor(sampleRate(), (*values)[kAttack].number(),
                                                               (*values)[kRelease].number());
    const double postGain = (*values)[kPostGainAutomatic].boolean()
                                ? automaticPostGain(rms, threshold, ratio)
                                : (*values)[kPostGain].number();
    const float post = LevelDetector::gainForDecibels(static_cast<float>(postGain));

    for (size_t t = 0; t < data->size() && t < mLevels.size(); ++t) {
        float level = mLevels[t];
        float gain = mGains[t];
        for (float& x : (*data)[t]) {
            const float dB = LevelDetector::detect(level, x, rms, f.levelFactor);
            float target = 1.0f;
            if (dB > threshold) target = LevelDetector::gainForDecibels((dB - threshold) / ratio + threshold - dB);
            const float d = target >= gain ? f.releaseFactor : f.attackFactor;
            gain = gain + (target - gain) / d;
            x = (x * gain) * post;
        }
        mLevels[t] = level;
        mGains[t] = gain;
    }
    return data;
}

} // namespace aurovel
