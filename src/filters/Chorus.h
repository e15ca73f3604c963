#pragma once
// The flanger with longer delays and a slower, wider sweep; each further track
// sweeps a quarter cycle ahead of the one before.
#include "filters/Flanger.h"

namespace aurovel {

class Chorus : public Flanger {
public:
    static const FilterDescription& description();
    explicit Chorus(const std::string& name = {});
};

} // namespace aurovel
