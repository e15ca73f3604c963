#pragma once
// Adds triangular noise of a level given in decibels to every sample. The noise
// comes from the C library's random(), which the program never seeds.
#include "filters/Filter.h"

namespace aurovel {

class AddNoise : public Filter {
public:
    enum Parameter { kLevel };   // "filter.addNoise.level", script "Amplitude" (dB)

    static const FilterDescription& description();
    explicit AddNoise(const std::string& name = {});

    double decibels() const { return parameterValue(kLevel).number(); }
    float ampFactor() const;
    bool setDecibels(double decibels, std::string* error = nullptr);

    TrackData* requestDataWithNumFrames(int32_t numFrames) override;
};

} // namespace aurovel
