/*
 * Describes the parameterless channel-swap effect and exchanges adjacent tracks in each block its
 * source returns.
 */
#include "filters/SwapChannels.h"

#include <utility>

namespace aurovel {

const FilterDescription& SwapChannels::description()
{
    static const FilterDescription d{
        .className = "SwapChannels",
        .summary = "exchanges channels 1 and 2, 3 and 4, ...",
        .create = makeFilter<SwapChannels>,
    };
    return d;
}

SwapChannels::SwapChannels(const std::string& name) : Filter(description(), name) {}

TrackData* SwapChannels::requestDataWithNumFrames(int32_t numFrames)
{
    TrackData* data = Filter::requestDataWithNumFrames(numFrames);
    if (!data) return nullptr;
    // The buffers move; the samples are not touched.
    for (size_t t = 0; t + 1 < data->size(); t += 2) std::swap((*data)[t], (*data)[t + 1]);
    return data;
}

} // namespace aurovel
