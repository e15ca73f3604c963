#include "filters/NoiseGate.h"

#include "filters/LevelDetector.h"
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
        .parameters = {{.name = "rms",
                        .defaultsKey = "filter.noiseGate.rms",
                        .scriptKey = "ThresholdRMS",
                        .type = ParameterType::Boolean},
                       {.name = "threshold",
                        .defaultsKey = "filter.noiseGate.threshold",
                        .scriptKey = "ThresholdDB",
                        .unit = "dB",
                        .minimum = -120.0,
                        .maximum = 0.0,
                        .builtIn = -20.0,
                        .scriptDefault = -20.0},
                       {.name = "ratio",
                        .scriptKey = "Ratio",
                        .minimum = LevelDetector::kMinimumRatio,
                        .maximum = 100.0,
                        .builtIn = 25.0,
                        .scriptDefault = 5.0},
                       {.name = "attack",
                        .defaultsKey = "filter.noiseGate.attack",
                        .scriptKey = "Attack",
                        .unit = "s",
                        .minimum = 0.0,
                        .maximum = 10.0,
                        .builtIn = 0.02,
                        .scriptDefault = 0.02},
                       {.name = "release",
                        .defaultsKey = "filter.noiseGate.release",
                        .scriptKey = "Release",
                        .unit = "s",
                        .minimum = 0.0,
                        .maximum = 10.0,
                        .builtIn = 0.2,
                        .scriptDefault = 0.2}},
        .presetLayout = PresetLayout::standardLayoutForFolder("Noise Gate"),
        .create = makeFilter<NoiseGate>,
    };
    return d;
}

NoiseGate::NoiseGate(const std::string& name) : Expander(description(), name) {}

} // namespace aurovel
