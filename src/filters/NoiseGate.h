#pragma once
// The expander with a steep fixed ratio (25 dB per dB), its own settings keys and
// presets. The ratio is not stored; a script that leaves it out gets the
// expander's 5.
#include "filters/Expander.h"

namespace aurovel {

class NoiseGate : public Expander {
public:
    static const FilterDescription& description();
    explicit NoiseGate(const std::string& name = {});
};

} // namespace aurovel
