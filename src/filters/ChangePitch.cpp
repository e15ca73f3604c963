/*
 * Supplies only the description and the pitch factor; TimeStretch does the processing, here with a
 * time ratio of 1 and formants kept. The one parameter allows -24 to +24 semitones, with 0 as both
 * built-in and script default.
 */
#include "filters/ChangePitch.h"

#include <cmath>

#include "filters/PresetLayout.h"

namespace aurovel {

const FilterDescription& ChangePitch::description()
{
    static const FilterDescription d{
        .className = "ChangePitch",
        .summary = "moves the pitch by semitones and keeps the length and the formants",
        .windowDescription = "ChangePitch",
        .helpPage = "reference/filter_changePitch.html",
        .presetFolder = "Change Pitch",
        .presetKey = "filter.changePitch.preset",
        .parameters = {{.name = "semitones",
                        .defaultsKey = "filter.changePitch.semitones",
                        .scriptKey = "Semitones",
                        .minimum = -24.0,
                        .maximum = 24.0,
                        .builtIn = 0.0,
                        .scriptDefault = 0.0}},
        .presetLayout = PresetLayout::standardLayoutForFolder("Change Pitch"),
        .create = makeFilter<ChangePitch>,
    };
    return d;
}

ChangePitch::ChangePitch(const std::string& name) : TimeStretch(description(), name) {}

double ChangePitch::pitchScale() const
{
    // Examples: 12 gives 2.0, -12 gives 0.5 and 7 gives about 1.498; the range bounds give 0.25
    // and 4.
    return std::exp2((*parameterValues())[kSemitones].number() / 12.0);
}

} // namespace aurovel
