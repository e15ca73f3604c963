/*
 * Holds what the dynamics effects share: the parameter declarations built from an effect's key
 * prefix and built-ins, the setters, and the per-track state reset at the start of each run. The
 * setters that change the static curve (detection mode, threshold, ratio) call curveDidChange once
 * the value is stored; attack and release do not. settings() gathers one snapshot of the values
 * for the header's process to run a block with.
 */
#include "filters/DynamicsFilter.h"

#include <algorithm>

namespace aurovel {

ParameterDeclarations DynamicsFilter::declarations(const Builtins& b)
{
    const std::string& prefix = b.keyPrefix;
    // The five entries must stay in the order of enum Parameter, because the enum values index
    // them.
    return {{.name = "rms", .defaultsKey = prefix + "rms", .scriptKey = "ThresholdRMS", .type = ParameterType::Boolean},
            {.name = "threshold",
             .defaultsKey = prefix + "threshold",
             .scriptKey = "ThresholdDB",
             .unit = "dB",
             .minimum = -120.0,
             .maximum = 0.0,
             .builtIn = -20.0,
             .scriptDefault = -20.0},
            {.name = "ratio",
             .defaultsKey = b.storesRatio ? prefix + "ratio" : std::string(),
             .scriptKey = "Ratio",
             .minimum = LevelDetector::kMinimumRatio,
             .maximum = 100.0,
             .builtIn = b.ratio,
             .scriptDefault = b.scriptRatio},
            {.name = "attack",
             .defaultsKey = prefix + "attack",
             .scriptKey = "Attack",
             .unit = "s",
             .minimum = 0.0,
             .maximum = 10.0,
             .builtIn = b.attack,
             .scriptDefault = b.attack},
            {.name = "release",
             .defaultsKey = prefix + "release",
             .scriptKey = "Release",
             .unit = "s",
             .minimum = 0.0,
             .maximum = 10.0,
             .builtIn = 0.2,
             .scriptDefault = 0.2}};
}

DynamicsFilter::DynamicsFilter(const FilterDescription& description, const std::string& name, float startingGain)
    : Filter(description, name), mStartingGain(startingGain)
{
}

void DynamicsFilter::setPeak()
{
    // The detection mode has no range, so this setter cannot be refused.
    setParameterValue(kRms, ParameterValue(false));
    curveDidChange();
}

void DynamicsFilter::setRms()
{
    setParameterValue(kRms, ParameterValue(true));
    curveDidChange();
}

bool DynamicsFilter::setThresholdLevel(double decibels, std::string* error)
{
    // A refused threshold returns before curveDidChange, so a subclass is never told about a value
    // that was not stored.
    if (!setParameterValue(kThreshold, ParameterValue(decibels), error)) return false;
    curveDidChange();
    return true;
}

bool DynamicsFilter::setRatio(double ratio, std::string* error)
{
    if (!setParameterValue(kRatio, ParameterValue(ratio), error)) return false;
    curveDidChange();
    return true;
}

bool DynamicsFilter::setAttack(double seconds, std::string* error)
{
    // Attack and release only feed the smoothing factors, which settings() recomputes for every
    // block, so no curve hook is called.
    return setParameterValue(kAttack, ParameterValue(seconds), error);
}

bool DynamicsFilter::setRelease(double seconds, std::string* error)
{
    return setParameterValue(kRelease, ParameterValue(seconds), error);
}

LevelDetector::Factors DynamicsFilter::factors() const
{
    // The getters round attack and release to float here, while settings() passes the stored
    // doubles.
    return LevelDetector::factorsFor(sampleRate(), attack(), release());
}

void DynamicsFilter::processingWillBegin()
{
    Filter::processingWillBegin();
    const auto tracks = static_cast<size_t>(std::max(numTracks(), 0));
    // A negative track count gives empty vectors, and process then changes no track.
    mLevels.assign(tracks, 0.0f);
    mGains.assign(tracks, mStartingGain);
}

DynamicsFilter::Settings DynamicsFilter::settings() const
{
    Settings s;
    // Every field below comes from this one snapshot, so a block never mixes values from before
    // and after a change.
    s.values = parameterValues();
    const ParameterValues& v = *s.values;
    s.rms = v[kRms].boolean();
    s.threshold = static_cast<float>(v[kThreshold].number());
    s.ratio = static_cast<float>(v[kRatio].number());
    s.factors = LevelDetector::factorsFor(sampleRate(), v[kAttack].number(), v[kRelease].number());
    return s;
}

} // namespace aurovel
