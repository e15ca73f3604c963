#pragma once
// Lowers the selection to silence: frame p of a run of N frames is multiplied
// by 1 - p / N, so the first frame keeps its value and the last keeps 1 / N.
#include "filters/LinearFade.h"

namespace aurovel {

class FadeOut : public LinearFade {
public:
    static const FilterDescription& description();
    explicit FadeOut(const std::string& name = {}) : LinearFade(description(), name, Direction::Out) {}
};

} // namespace aurovel
