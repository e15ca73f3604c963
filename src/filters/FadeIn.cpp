/*
 * Builds FadeIn's description (class name, summary, factory) once, on first use.
 */
#include "filters/FadeIn.h"

namespace aurovel {

const FilterDescription& FadeIn::description()
{
    // The description has no parameters and no presets, so FadeIn has nothing to set.
    static const FilterDescription d{
        .className = "FadeIn",
        .summary = "fades the selection in from silence, linearly",
        .create = makeFilter<FadeIn>,
    };
    return d;
}

} // namespace aurovel
