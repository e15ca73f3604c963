/*
 * Declares the invert effect, which overrides only the block request.
 */
#pragma once
// Negates every sample.
#include "filters/Filter.h"

namespace aurovel {

class Invert : public Filter {
public:
    static const FilterDescription& description();
    explicit Invert(const std::string& name = {});

    TrackData* requestDataWithNumFrames(int32_t numFrames) override;
};

} // namespace aurovel
