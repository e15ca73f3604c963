#pragma once
// Passes frequencies below the cut-off: a windowed band-limited impulse whose pass
// band ends at the cut-off.
#include "filters/CutoffFilter.h"

namespace aurovel {

class LowPassFilter : public CutoffFilter {
public:
    static const FilterDescription& description();
    explicit LowPassFilter(const std::string& name = {});
};

} // namespace aurovel
