#pragma once
// Lowers the gain of loud passages: above the threshold the output level rises
// by 1/ratio dB per dB of input. The gain falls at the attack rate and recovers
// at the release rate; a post gain (make-up) follows, set by hand or computed
// from the threshold and ratio.
#include <vector>

#include "filters/DynamicsFilter.h"

namespace aurovel {

class Compressor : public DynamicsFilter {
public:
    // After the shared ones (DynamicsFilter::Parameter), under "filter.compressor.".
    enum PostGainParameter {
        kPostGain = kRelease + 1,   // "filter.compressor.postGain", script "PostGain" (dB)
        kPostGainAutomatic,         // "filter.compressor.postGainAutomatic"
    };

    static const FilterDescription& description();
    explicit Compressor(const std::string& name = {});

    float postGainDB() const { return static_cast<float>(parameterValue(kPostGain).number()); }
    bool postGainAutomatic() const { return parameterValue(kPostGainAutomatic).boolean(); }

    // The post gain's controls (the others are the base's).
    void setAutomatic();   // automatic post gain, then adjustPostGain()
    void setManual();
    bool setPostGainLevel(double decibels, std::string* error = nullptr);   // manual, that value

    // While the post gain is automatic it becomes o - (1 - 1/ratio) x threshold,
    // o = -4 dB for peak and -8 dB for RMS detection.
    void adjustPostGain();
    static double automaticPostGain(bool rms, double thresholdDB, double ratio);

    // Script arguments: absent keys take the built-in values; "PostGain" present
    // makes the post gain manual with that value, absent makes it automatic.
    bool setParameters(const ParameterDictionary& arguments, std::string* error = nullptr) override;
    bool loadPresetData(const std::vector<uint8_t>& data, std::string* error = nullptr) override;

    TrackData* requestDataWithNumFrames(int32_t numFrames) override;

protected:
    void curveDidChange() override { adjustPostGain(); }
};

} // namespace aurovel
