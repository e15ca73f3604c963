/*
 * Forwards each request to the wrapped processor; without one, answers null, meaning no more
 * frames.
 */
#include "datasource/FilterSource.h"

namespace aurovel {

FilterSource::FilterSource(std::shared_ptr<FilterProcessor> filter) : mFilter(std::move(filter)) {}

TrackData* FilterSource::requestDataWithNumFrames(int32_t numFrames)
{
    return mFilter ? mFilter->requestDataWithNumFrames(numFrames) : nullptr;
}

} // namespace aurovel
