/*
 * Negates each sample of every track in the block in place. A failed base request passes nullptr
 * on.
 */
#include "filters/Invert.h"

namespace aurovel {

const FilterDescription& Invert::description()
{
    static const FilterDescription d{
        .className = "Invert",
        .summary = "negates every sample",
        .create = makeFilter<Invert>,
    };
    return d;
}

Invert::Invert(const std::string& name) : Filter(description(), name) {}

TrackData* Invert::requestDataWithNumFrames(int32_t numFrames)
{
    TrackData* data = Filter::requestDataWithNumFrames(numFrames);
    if (!data) return nullptr;
    for (auto& buffer : *data) {
        float* s = buffer.data();
        const size_t n = buffer.size();
        for (size_t i = 0; i < n; ++i) s[i] = -s[i];
    }
    return data;
}

} // namespace aurovel
