#pragma once
// Multiplies every sample by a gain given in decibels.
#include "filters/Filter.h"

namespace aurovel {

class AmplifyVolume : public Filter {
public:
    enum Parameter { kGain };   // "filter.amplifyVolume.gain", script "Gain" (dB)

    static const FilterDescription& description();
    explicit AmplifyVolume(const std::string& name = {});

    double decibels() const { return parameterValue(kGain).number(); }
    // factorWithDecibels(decibels()) in single precision.
    float ampFactor() const;
    // The dialog's level control; false (nothing changed) outside the range.
    bool setDecibels(double decibels, std::string* error = nullptr);

    TrackData* requestDataWithNumFrames(int32_t numFrames) override;
};

} // namespace aurovel
