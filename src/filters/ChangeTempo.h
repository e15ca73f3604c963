#pragma once
// Changes the tempo of the selection and keeps its pitch: at 125 % the selection
// plays in 100 / 125 of its time. The selection's length changes to
// round(L x 100 / tempo) frames.
#include "filters/TimeStretch.h"

namespace aurovel {

class ChangeTempo : public TimeStretch {
public:
    enum Parameter { kTempo };   // "filter.changeTempo.tempo", script "Tempo" (%)

    static const FilterDescription& description();
    explicit ChangeTempo(const std::string& name = {});

    double tempoPercent() const { return parameterValue(kTempo).number(); }
    double timeRatio() const override;
    double pitchScale() const override { return 1.0; }
};

} // namespace aurovel
