/*
 * Supplies the description and the time ratio for TimeStretch, which does the processing with the
 * pitch factor fixed at 1. The tempo is a percentage from 10 to 1000, with 100 as both built-in
 * and script default.
 */
#include "filters/ChangeTempo.h"

#include "filters/PresetLayout.h"

namespace aurovel {

const FilterDescription& ChangeTempo::description()
{
    static const FilterDescription d{
        .className = "ChangeTempo",
        .summary = "changes the tempo and keeps the pitch",
        .windowDescription = "ChangeTempo",
        .helpPage = "reference/filter_changeTempo.html",
        .presetFolder = "Change Tempo",
        .presetKey = "filter.changeTempo.preset",
        .parameters = {{.name = "tempo",
                        .defaultsKey = "filter.changeTempo.tempo",
                        .scriptKey = "Tempo",
                        .unit = "%",
                        .minimum = 10.0,
                        .maximum = 1000.0,
                        .builtIn = 100.0,
                        .scriptDefault = 100.0}},
        .presetLayout = PresetLayout::standardLayoutForFolder("Change Tempo"),
        .create = makeFilter<ChangeTempo>,
    };
    return d;
}

ChangeTempo::ChangeTempo(const std::string& name) : TimeStretch(description(), name) {}

double ChangeTempo::timeRatio() const
{
    const double tempo = (*parameterValues())[kTempo].number();
    // Examples: 125 % gives 0.8 and 50 % gives 2.0; a value that is not positive falls back to 1
    // instead of dividing by zero.
    return tempo > 0.0 ? 100.0 / tempo : 1.0;
}

} // namespace aurovel
