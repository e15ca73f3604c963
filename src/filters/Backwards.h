#pragma once
// Reverses the selection. A run reads the selection from its end towards its
// start in blocks of 16384 frames, reverses each block and appends the blocks in
// the order read; the window's selection is left as it was.
#include "filters/Filter.h"

namespace aurovel {

class Backwards : public Filter {
public:
    static constexpr int32_t kBlockLength = 16384;

    static const FilterDescription& description();
    explicit Backwards(const std::string& name = {});

    // Each track's block reversed in place.
    TrackData* requestDataWithNumFrames(int32_t count) override;
    Outcome performWithController(FilterController& controller, std::string* error = nullptr) override;
};

} // namespace aurovel
