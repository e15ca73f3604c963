#pragma once
// Exchanges tracks 0 and 1, 2 and 3, ...; with an odd count the last stays.
#include "filters/Filter.h"

namespace aurovel {

class SwapChannels : public Filter {
public:
    static const FilterDescription& description();
    explicit SwapChannels(const std::string& name = {});

    TrackData* requestDataWithNumFrames(int32_t numFrames) override;
};

} // namespace aurovel
