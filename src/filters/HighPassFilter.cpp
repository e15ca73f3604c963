/*
 * Registers the high-pass effect: its description takes CutoffFilter's declarations under
 * "highPassFilter", and the constructor passes true to CutoffFilter.
 */
#include "filters/HighPassFilter.h"

namespace aurovel {

const FilterDescription& HighPassFilter::description()
{
    static const FilterDescription d{
        .className = "HighPassFilter",
        .summary = "high-pass FIR filter: cut-off frequency and number of taps",
        .windowDescription = "HighPassFilter",
        .helpPage = "reference/filter_highPass.html",
        .parameters = declarations("highPassFilter"),
        .create = makeFilter<HighPassFilter>,
    };
    return d;
}

HighPassFilter::HighPassFilter(const std::string& name) : CutoffFilter(description(), name, true) {}

} // namespace aurovel
