/*
 * Registers the noise gate as an Expander built by declarations with its own key prefix, a ratio
 * of 25 that is not stored, a script ratio of 5 and an attack of 0.02, plus its own preset folder
 * and layout.
 */
#include "filters/NoiseGate.h"

#include "filters/PresetLayout.h"

namespace aurovel {

const FilterDescription& NoiseGate::description()
{
    static const FilterDescription d{
        .className = "NoiseGate",
        .summary = "silences passages below a threshold (an expander of ratio 25)",
        .windowDescription = "NoiseGate",
        .helpPage = "reference/filter_noiseGate.html",
        .presetFolder = "Noise Gate",
        .presetKey = "filter.noiseGate.preset",
        .parameters = declarations(
            {.keyPrefix = "filter.noiseGate.", .ratio = 25.0, .scriptRatio = 5.0, .attack = 0.02, .storesRatio = false}),
        .presetLayout = PresetLayout::standardLayoutForFolder("Noise Gate"),
        .create = makeFilter<NoiseGate>,
    };
    return d;
}

NoiseGate::NoiseGate(const std::string& name) : Expander(description(), name) {}

} // namespace aurovel
