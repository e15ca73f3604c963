/*
 * Builds FadeOut's description (class name, summary, factory) once, on first use, and returns it.
 */
#include "filters/FadeOut.h"

namespace aurovel {

const FilterDescription& FadeOut::description()
{
    // The description has no parameters and no presets, so FadeOut has nothing to set.
    static const FilterDescription d{
        .className = "FadeOut",
        .summary = "fades the selection out to silence, linearly",
        .create = makeFilter<FadeOut>,
    };
    return d;
}

} // namespace aurovel
