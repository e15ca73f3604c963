#pragma once
// Raises the selection from silence: frame p of a run of N frames is multiplied
// by p / N, so the first frame becomes 0 and the last keeps (N - 1) / N.
#include "filters/LinearFade.h"

namespace aurovel {

class FadeIn : public LinearFade {
public:
    static const FilterDescription& description();
    explicit FadeIn(const std::string& name = {}) : LinearFade(description(), name, Direction::In) {}
};

} // namespace aurovel
