#pragma once
// Passes frequencies above the cut-off (see CutoffFilter for the design).
#include "filters/CutoffFilter.h"

namespace aurovel {

class HighPassFilter : public CutoffFilter {
public:
    static const FilterDescription& description();
    explicit HighPassFilter(const std::string& name = {});
};

} // namespace aurovel
