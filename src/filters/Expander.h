#pragma once
// A downward expander: below the threshold the gain falls by `ratio` dB per dB
// of input. Per track and sample, a level detector (peak or RMS), the static
// curve and a gain smoother that opens at the attack rate and closes at the
// release rate. Each run starts nearly closed (-60 dB), so the first samples
// fade in over the attack time.
#include <vector>

#include "filters/Filter.h"
#include "filters/LevelDetector.h"

namespace aurovel {

class Expander : public Filter {
public:
    // The same order for the noise gate.
    enum Parameter {
        kRms,         // "filter.expander.rms", script "ThresholdRMS"
        kThreshold,   // "filter.expander.threshold", script "ThresholdDB" (dB)
        kRatio,       // "filter.expander.ratio", script "Ratio" (above 0)
        kAttack,      // "filter.expander.attack", script "Attack" (s)
        kRelease,     // "filter.expander.release", script "Release" (s)
    };

    // The gain each track starts a run with.
    static constexpr float kStartingGain = 0.001f;

    static const FilterDescription& description();
    explicit Expander(const std::string& name = {});

    bool rms() const { return parameterValue(kRms).boolean(); }
    float thresholdDB() const { return static_cast<float>(parameterValue(kThreshold).number()); }
    float ratio() const { return static_cast<float>(parameterValue(kRatio).number()); }
    float attack() const { return static_cast<float>(parameterValue(kAttack).number()); }
    float release() const { return static_cast<float>(parameterValue(kRelease).number()); }

    // The dialog's controls. A refused value (a ratio of 0 or less, anything out
    // of range) changes nothing and answers false with the reason.
    void setPeak();
    void setRms();
    bool setThresholdLevel(double decibels, std::string* error = nullptr);
    bool setRatio(double ratio, std::string* error = nullptr);
    bool setAttack(double seconds, std::string* error = nullptr);
    bool setRelease(double seconds, std::string* error = nullptr);

    // The smoothing divisors at the source's rate and the current settings.
    LevelDetector::Factors factors() const;

    // The base, then every track's level to 0 and gain to kStartingGain.
    void processingWillBegin() override;
    TrackData* requestDataWithNumFrames(int32_t numFrames) override;

protected:
    Expander(const FilterDescription& description, const std::string& name);

private:
    std::vector<float> mLevels;   // detector level of each track, carried between blocks
    std::vector<float> mGains;    // applied gain of each track
};

} // namespace aurovel
