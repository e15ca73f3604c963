#pragma once
// A linear fade over the selection: frame p of a run of N frames is multiplied
// by p / N fading in, so the first frame becomes 0 and the last keeps
// (N - 1) / N, and by 1 - p / N fading out, so the first frame keeps its value
// and the last keeps 1 / N. FadeIn and FadeOut are its two directions.
#include "filters/Filter.h"

namespace aurovel {

class LinearFade : public Filter {
public:
    enum class Direction { In, Out };

    void processingWillBegin() override;   // the position goes back to 0
    TrackData* requestDataWithNumFrames(int32_t numFrames) override;

    Direction direction() const { return mDirection; }
    int64_t mark() const { return mMark; }

protected:
    LinearFade(const FilterDescription& description, const std::string& name, Direction direction);

private:
    Direction mDirection;
    int64_t mMark = 0;   // frames of the run delivered so far, counted exactly
    TrackData mOutput;
};

} // namespace aurovel
