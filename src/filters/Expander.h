#pragma once
// A downward expander: below the threshold the gain falls by `ratio` dB per dB
// of input. The gain opens at the attack rate and closes at the release rate.
// Each run starts nearly closed (-60 dB), so the first samples fade in over the
// attack time.
#include "filters/DynamicsFilter.h"

namespace aurovel {

class Expander : public DynamicsFilter {
public:
    // The gain each track starts a run with.
    static constexpr float kStartingGain = 0.001f;

    static const FilterDescription& description();
    explicit Expander(const std::string& name = {});

    TrackData* requestDataWithNumFrames(int32_t numFrames) override;

protected:
    Expander(const FilterDescription& description, const std::string& name);
};

} // namespace aurovel
