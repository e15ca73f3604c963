#pragma once
// Replaces the selection by a raised-cosine transition from its first sample to
// its last, on every track.
#include <vector>

#include "filters/Filter.h"

namespace aurovel {

class Interpolate : public Filter {
public:
    static const FilterDescription& description();
    explicit Interpolate(const std::string& name = {});

    // Reads the first and the last frame of the selection, then moves the source
    // back to the start.
    void processingWillBegin() override;
    TrackData* requestDataWithNumFrames(int32_t count) override;

    const std::vector<float>& startLevels() const { return mStartLevels; }
    const std::vector<float>& endLevels() const { return mEndLevels; }

private:
    std::vector<float> mStartLevels;   // one per track
    std::vector<float> mEndLevels;
};

} // namespace aurovel
