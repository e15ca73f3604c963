/*
 * Scales each block the base filter produces by a gain given in decibels between -120 and +48. The
 * block's track buffers are changed in place and the same pointer is returned, so the caller sees
 * the amplified samples.
 */
#include "filters/AmplifyVolume.h"

#include "datasource/DocumentSource.h"

namespace aurovel {

const FilterDescription& AmplifyVolume::description()
{
    static const FilterDescription d{
        .className = "AmplifyVolume",
        .summary = "multiplies every sample by a gain",
        .windowDescription = "AmplifyVolume",
        .parameters = {{.name = "gain",
                        .defaultsKey = "filter.amplifyVolume.gain",
                        .scriptKey = "Gain",
                        .unit = "dB",
                        .minimum = -120.0,
                        .maximum = 48.0}},
        .create = makeFilter<AmplifyVolume>,
    };
    return d;
}

AmplifyVolume::AmplifyVolume(const std::string& name) : Filter(description(), name) {}

float AmplifyVolume::ampFactor() const
{
    return static_cast<float>(factorWithDecibels(decibels()));
}

bool AmplifyVolume::setDecibels(double decibels, std::string* error)
{
    return setParameterValue(kGain, ParameterValue(decibels), error);
}

TrackData* AmplifyVolume::requestDataWithNumFrames(int32_t numFrames)
{
    TrackData* data = Filter::requestDataWithNumFrames(numFrames);
    // A null block from the base filter is passed on untouched.
    if (!data) return nullptr;
    // The factor is read once per block, so every sample of the block gets the same gain.
    const float factor = ampFactor();
    for (auto& buffer : *data) {
        float* s = buffer.data();
        const size_t n = buffer.size();
        for (size_t i = 0; i < n; ++i) s[i] *= factor;
    }
    return data;
}

} // namespace aurovel
