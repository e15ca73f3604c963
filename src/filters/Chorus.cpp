/*
 * All processing is Flanger's; Chorus differs only in its description, whose parameters come from
 * Flanger's declarations helper under the "filter.chorus." key prefix, and in the 0.25 phase step
 * it passes to the Flanger constructor.
 */
#include "filters/Chorus.h"

#include "filters/PresetLayout.h"

namespace aurovel {

const FilterDescription& Chorus::description()
{
    static const FilterDescription d{
        .className = "Chorus",
        .summary = "mixes in copies whose delay sweeps slowly, a quarter cycle apart per track",
        .windowDescription = "Chorus",
        .helpPage = "reference/filter_chorus.html",
        .presetFolder = "Chorus",
        .presetKey = "filter.chorus.preset",
        .parameters = declarations({"filter.chorus.", 2.0, 10.0, 15.0}),
        .presetLayout = PresetLayout::standardLayoutForFolder("Chorus"),
        .create = makeFilter<Chorus>,
    };
    return d;
}

Chorus::Chorus(const std::string& name) : Flanger(description(), name, 0.25f) {}

} // namespace aurovel
