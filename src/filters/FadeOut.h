#pragma once
// Lowers the selection to silence: frame p of a run of N frames is multiplied
// by 1 - p / N, so the first frame keeps its value and the last keeps 1 / N.
#include "filters/Filter.h"

namespace aurovel {

class FadeOut : public Filter {
public:
    static const FilterDescription& description();
    explicit FadeOut(const std::string& name = {});

    void processingWillBegin() override;   // the position goes back to 0
    TrackData* requestDataWithNumFrames(int32_t numFrames) override;

    int64_t mark() const { return mMark; }

private:
    int64_t mMark = 0;   // frames of the run delivered so far, counted exactly
    TrackData mOutput;
};

} // namespace aurovel
