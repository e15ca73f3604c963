#pragma once
// Lowers the gain of loud passages: above the threshold the output level rises
// by 1/ratio dB per dB of input. Per track and sample, a level detector (peak or
// RMS), the static curve and a gain smoother with separate attack and release
// times; a post gain (make-up) follows, set by hand or computed from the
// threshold and ratio.
#include <vector>

#include "filters/Filter.h"
#include "filters/LevelDetector.h"

namespace aurovel {

class Compressor : public Filter {
public:
    enum Parameter {
        kRms,                 // "filter.compressor.rms", script "ThresholdRMS"
        kThreshold,           // "filter.compressor.threshold", script "ThresholdDB" (dB)
        kRatio,               // "filter.compressor.ratio", script "Ratio" (above 0)
        kAttack,              // "filter.compressor.attack", script "Attack" (s)
        kRelease,             // "filter.compressor.release", script "Release" (s)
        kPostGain,            // "filter.compressor.postGain", script "PostGain" (dB)
        kPostGainAutomatic,   // "filter.compressor.postGainAutomatic"
    };

    static const FilterDescription& description();
    explicit Compressor(const std::string& name = {});

    bool rms() const { return parameterValue(kRms).boolean(); }
    float thresholdDB() const { return static_cast<float>(parameterValue(kThreshold).number()); }
    float ratio() const { return static_cast<float>(parameterValue(kRatio).number()); }
    float attack() const { return static_cast<float>(parameterValue(kAttack).number()); }
    float release() const { return static_cast<float>(parameterValue(kRelease).number()); }
    float postGainDB() const { return static_cast<float>(parameterValue(kPostGain).number()); }
    bool postGainAutomatic() const { return parameterValue(kPostGainAutomatic).boolean(); }

    // The dialog's controls. A refused value (a ratio of 0 or less, anything out
    // of range) changes nothing and answers false with the reason.
    void setPeak();
    void setRms();
    bool setThresholdLevel(double decibels, std::string* error = nullptr);
    bool setRatio(double ratio, std::string* error = nullptr);
    bool setAttack(double seconds, std::string* error = nullptr);
    bool setRelease(double seconds, std::string* error = nullptr);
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

    // The smoothing divisors at the source's rate and the current settings.
    LevelDetector::Factors factors() const;

    // The base, then every track's level to 0 and gain to 1.
    void processingWillBegin() override;
    TrackData* requestDataWithNumFrames(int32_t numFrames) override;

private:
    std::vector<float> mLevels;   // detector level of each track, carried between blocks
    std::vector<float> mGains;    // applied gain of each track
};

} // namespace aurovel
