/*
 * Implements the compressor effect: it declares the shared dynamics parameters plus a post gain
 * and its automatic flag. While the flag is set, it keeps the stored post gain in step with
 * threshold and ratio whenever the curve, a preset or script arguments change. Output comes from
 * the base's process() with a gain curve and the post gain computed for each request.
 */
#include "filters/Compressor.h"

#include <algorithm>

#include "filters/PresetLayout.h"

namespace aurovel {

namespace {

ParameterDeclarations compressorParameters()
{
    ParameterDeclarations p =
        DynamicsFilter::declarations({.keyPrefix = "filter.compressor.", .ratio = 15.0, .scriptRatio = 15.0});
    // Declared without builtIn; while automatic, adjustPostGain() overwrites whatever value this
    // starts with.
    p.push_back({.name = "postGain",
                 .defaultsKey = "filter.compressor.postGain",
                 .scriptKey = "PostGain",
                 .unit = "dB",
                 .minimum = -120.0,
                 .maximum = 120.0});
    // builtIn 1.0 makes a new compressor start with automatic make-up gain.
    p.push_back({.name = "postGainAutomatic",
                 .defaultsKey = "filter.compressor.postGainAutomatic",
                 .type = ParameterType::Boolean,
                 .builtIn = 1.0});
    return p;
}

} // namespace

const FilterDescription& Compressor::description()
{
    static const FilterDescription d{
        .className = "Compressor",
        .summary = "lowers the gain above a threshold by a ratio; make-up gain automatic unless PostGain is given",
        .windowDescription = "Compressor",
        .helpPage = "reference/filter_compressor.html",
        .presetFolder = "Compressor",
        .presetKey = "filter.compressor.preset",
        .parameters = compressorParameters(),
        .presetLayout = PresetLayout::standardLayoutForFolder("Compressor"),
        .create = makeFilter<Compressor>,
    };
    return d;
}

Compressor::Compressor(const std::string& name) : DynamicsFilter(description(), name, 1.0f)
{
    // Fills the stored post gain from the starting threshold and ratio when the defaults are
    // automatic.
    adjustPostGain();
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
    // Only an accepted value switches to manual; a rejected one leaves the mode and value as they
    // were.
    setManual();
    return true;
}

double Compressor::automaticPostGain(bool rms, double thresholdDB, double ratio)
{
    const double o = rms ? -8.0 : -4.0;
    // Example: peak detection, threshold -20 dB, ratio 4 gives -4 - 0.75 x (-20) = 11 dB; RMS
    // gives 7 dB.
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
    // The key's presence alone picks the mode; setAutomatic() then recomputes the post gain over
    // whatever value the arguments set.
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
    // A preset's stored post gain is replaced when the loaded settings are automatic.
    adjustPostGain();
    return true;
}

TrackData* Compressor::requestDataWithNumFrames(int32_t numFrames)
{
    const Settings s = settings();
    const ParameterValues& values = *s.values;
    const double postGain = values[kPostGainAutomatic].boolean() ? automaticPostGain(s.rms, s.threshold, s.ratio)
                                                                 : values[kPostGain].number();
    const float post = LevelDetector::gainForDecibels(static_cast<float>(postGain));
    // Rising gain is the release, falling gain the attack.
    return process(numFrames, s, s.factors.releaseFactor, s.factors.attackFactor, post,
                   [threshold = s.threshold, ratio = s.ratio](float dB) {
                       // A level that is not a number also fails this test and keeps unit gain.
                       // Example: threshold -20, ratio 4, input -8 dB: (12 / 4) - 20 + 8 = -9 dB
                       // of gain, so the output sits at -17 dB.
                       if (!(dB > threshold)) return 1.0f;
                       return LevelDetector::gainForDecibels((dB - threshold) / ratio + threshold - dB);
                   });
}

} // namespace aurovel
