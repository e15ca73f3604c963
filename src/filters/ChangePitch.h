#pragma once
// Moves the pitch of the selection by a number of semitones (fractions allowed)
// and keeps its length and its formants, so voices keep their character.
#include "filters/TimeStretch.h"

namespace aurovel {

class ChangePitch : public TimeStretch {
public:
    enum Parameter { kSemitones };   // "filter.changePitch.semitones", script "Semitones"

    static const FilterDescription& description();
    explicit ChangePitch(const std::string& name = {});

    double semitones() const { return parameterValue(kSemitones).number(); }
    double timeRatio() const override { return 1.0; }
    // 2^(semitones / 12).
    double pitchScale() const override;
    bool preservesFormants() const override { return true; }
};

} // namespace aurovel
