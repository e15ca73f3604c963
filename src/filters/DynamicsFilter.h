#pragma once
// The base of the dynamics effects (Compressor, Expander, NoiseGate). Per track
// and sample, a level detector (peak or RMS), the effect's static curve, which
// turns the detected level into a target gain, and a gain smoother with separate
// attack and release times. The effects share their first five parameters and
// differ in their curve (and the compressor's post gain).
#include <memory>
#include <string>
#include <vector>

#include "filters/Filter.h"
#include "filters/LevelDetector.h"

namespace aurovel {

class DynamicsFilter : public Filter {
public:
    // Every dynamics effect's first parameters, in this order; keys under the
    // effect's prefix ("filter.compressor.rms").
    enum Parameter {
        kRms,         // "<prefix>rms", script "ThresholdRMS"
        kThreshold,   // "<prefix>threshold", script "ThresholdDB" (dB)
        kRatio,       // "<prefix>ratio", script "Ratio" (above 0)
        kAttack,      // "<prefix>attack", script "Attack" (s)
        kRelease,     // "<prefix>release", script "Release" (s)
    };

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

    // The base, then every track's level to 0 and gain to the starting gain.
    void processingWillBegin() override;

    // The declarations of the shared parameters with an effect's keys and
    // built-in values; the threshold (-20 dB) and the release (0.2 s) are the
    // same for every effect.
    struct Builtins {
        std::string keyPrefix;      // "filter.compressor."
        double ratio = 1.0;
        double scriptRatio = 1.0;   // what a script that leaves "Ratio" out gets
        double attack = 0.0;        // built-in and script default (s)
        bool storesRatio = true;    // false: the ratio has no stored setting
    };
    static ParameterDeclarations declarations(const Builtins& builtIns);

protected:
    // `startingGain`: the gain each track starts a run with.
    DynamicsFilter(const FilterDescription& description, const std::string& name, float startingGain);

    // After the detection, the threshold or the ratio changed through a control.
    virtual void curveDidChange() {}

    // What one block runs with, from one snapshot of the values.
    struct Settings {
        std::shared_ptr<const ParameterValues> values;
        bool rms = false;
        float threshold = 0.0f;
        float ratio = 1.0f;
        LevelDetector::Factors factors;
    };
    Settings settings() const;

    // The next block, each sample x of track t through track t's detector; then
    // the gain moves towards curve(dB) by 1/rise of the distance when the target
    // lies at or above the gain, else by 1/fall, and x becomes x x gain x post.
    template <typename Curve>
    TrackData* process(int32_t numFrames, const Settings& s, float rise, float fall, float post, Curve curve)
    {
        TrackData* data = Filter::requestDataWithNumFrames(numFrames);
        if (!data) return nullptr;
        const bool rms = s.rms;
        const float levelFactor = s.factors.levelFactor;
        for (size_t t = 0; t < data->size() && t < mLevels.size(); ++t) {
            float level = mLevels[t];
            float gain = mGains[t];
            for (float& x : (*data)[t]) {
                const float dB = LevelDetector::detect(level, x, rms, levelFactor);
                const float target = curve(dB);
                const float d = target >= gain ? rise : fall;
                gain = gain + (target - gain) / d;
                x = (x * gain) * post;
            }
            mLevels[t] = level;
            mGains[t] = gain;
        }
        return data;
    }

private:
    float mStartingGain;
    std::vector<float> mLevels;   // detector level of each track, carried between blocks
    std::vector<float> mGains;    // applied gain of each track
};

} // namespace aurovel
