/*
 * Registers the low-pass filter: its description takes its parameters from
 * declarations("lowPassFilter"), and the constructor hands that description to CutoffFilter with
 * its flag false.
 */
#include "filters/LowPassFilter.h"

namespace aurovel {

const FilterDescription& LowPassFilter::description()
{
    static const FilterDescription d{
        .className = "LowPassFilter",
        .summary = "low-pass FIR filter: cut-off frequency and number of taps",
        .windowDescription = "LowPassFilter",
        .helpPage = "reference/filter_lowPass.html",
        .parameters = declarations("lowPassFilter"),
        .create = makeFilter<LowPassFilter>,
    };
    return d;
}

LowPassFilter::LowPassFilter(const std::string& name) : CutoffFilter(description(), name, false) {}

} // namespace aurovel
