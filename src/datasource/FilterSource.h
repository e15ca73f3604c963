#pragma once
// Lets an effect stand in a chain: answers every request with exactly what the
// effect answers for the same count, untouched.
#include <memory>

#include "datasource/DataSource.h"
#include "datasource/FilterProcessor.h"

namespace aurovel {

class FilterSource : public DataSource {
public:
    explicit FilterSource(std::shared_ptr<FilterProcessor> filter);

    TrackData* requestDataWithNumFrames(int32_t numFrames) override;

    const std::shared_ptr<FilterProcessor>& filter() const { return mFilter; }

private:
    std::shared_ptr<FilterProcessor> mFilter;
};

} // namespace aurovel
