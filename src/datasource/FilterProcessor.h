#pragma once
// The processing side of an effect, as the processing graph sees it: a pull source
// of processed frames. The effect framework derives its effect base from this;
// FilterSource puts any processor into a chain.
#include <cstdint>

#include "datasource/DataSource.h"

namespace aurovel {

class FilterProcessor {
public:
    virtual ~FilterProcessor();

    // The next block of processed frames; same contract as
    // DataSource::requestDataWithNumFrames().
    virtual TrackData* requestDataWithNumFrames(int32_t numFrames) = 0;

protected:
    FilterProcessor() = default;
    FilterProcessor(const FilterProcessor&) = default;
    FilterProcessor& operator=(const FilterProcessor&) = default;
};

} // namespace aurovel
