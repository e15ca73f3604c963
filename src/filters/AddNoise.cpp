/*
 * Takes each block the base filter produces and adds to every sample of every track a triangular
 * noise value in -1 ... +1, scaled by the factor derived from the level parameter. The level's
 * key, script name and -120 to 0 dB range come from the shared static description.
 */
#include "filters/AddNoise.h"

#include <cstdlib>

namespace aurovel {

const FilterDescription& AddNoise::description()
{
    static const FilterDescription d{
        .className = "AddNoise",
        .summary = "adds triangular white noise of a given level",
        .windowDescription = "AddNoise",
        .parameters = {{.name = "level",
                        .defaultsKey = "filter.addNoise.level",
                        .scriptKey = "Amplitude",
                        .unit = "dB",
                        .minimum = -120.0,
                        .maximum = 0.0}},
        .create = makeFilter<AddNoise>,
    };
    return d;
}

AddNoise::AddNoise(const std::string& name) : Filter(description(), name) {}

float AddNoise::ampFactor() const
{
    return static_cast<float>(factorWithDecibels(decibels()));
}

bool AddNoise::setDecibels(double decibels, std::string* error)
{
    return setParameterValue(kLevel, ParameterValue(decibels), error);
}

TrackData* AddNoise::requestDataWithNumFrames(int32_t numFrames)
{
    TrackData* data = Filter::requestDataWithNumFrames(numFrames);
    if (!data) return nullptr;
    // The factor is worked out once per block, so a level change takes effect at the next block.
    const float factor = ampFactor();
    constexpr double kScale = 1.0 / 2147483648.0;   // 2^-31
    for (auto& buffer : *data) {
        for (float& s : buffer) {
            // Two uniform draws from 0 to 2^31 - 1, summed in single precision:
            // a triangular distribution over -1 ... +1 once scaled.
            const float r1 = static_cast<float>(random());
            const float r2 = static_cast<float>(random());
            // Example: r1 = r2 = 2^30 sum to 2^31, which scales to 1.0 and adds nothing; two zero
            // draws give -1.
            const float sum = r1 + r2;
            s = static_cast<float>(s + factor * ((static_cast<double>(sum) * kScale) - 1.0));
        }
    }
    return data;
}

} // namespace aurovel
