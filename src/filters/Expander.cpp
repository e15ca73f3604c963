/*
 * Supplies the expander's description and a downward curve to DynamicsFilter's process, which does
 * the detection and the gain smoothing. The second constructor lets a derived effect pass its own
 * description while keeping this starting gain.
 */
#include "filters/Expander.h"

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
        .parameters = declarations({.keyPrefix = "filter.expander.", .ratio = 5.0, .scriptRatio = 5.0, .attack = 0.02}),
        .presetLayout = PresetLayout::standardLayoutForFolder("Expander"),
        .create = makeFilter<Expander>,
    };
    return d;
}

Expander::Expander(const std::string& name) : Expander(description(), name) {}

Expander::Expander(const FilterDescription& description, const std::string& name)
    : DynamicsFilter(description, name, kStartingGain)
{
}

TrackData* Expander::requestDataWithNumFrames(int32_t numFrames)
{
    // The settings are read once, so the whole block runs with one set of values.
    const Settings s = settings();
    // Rising gain is the attack (the expander opens), falling gain the release.
    return process(numFrames, s, s.factors.attackFactor, s.factors.releaseFactor, 1.0f,
                   [threshold = s.threshold, ratio = s.ratio](float dB) {
                       // Below the threshold (silence included: minus infinity dB gives 0).
                       if (dB >= threshold) return 1.0f;
                       // The distance below the threshold is multiplied by the ratio: with a
                       // threshold of -20 dB, a ratio of 5 and a level of -22 dB, the target is
                       // (-22 + 20) x 5 = -10 dB.
                       return LevelDetector::gainForDecibels((dB - threshold) * ratio);
                   });
}

} // namespace aurovel
