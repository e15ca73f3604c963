#pragma once
// Brings the selection to a target integrated loudness (EBU R 128, LUFS) with one
// gain for all tracks. A run reads the selection twice: once to measure its
// loudness and true peak, once to write the scaled audio. When the gain would
// lift the true peak above the ceiling, the gain is lowered until the peak meets
// the ceiling: the ceiling wins over the target. A selection with no measurable
// loudness (silent, or shorter than one 400 ms block) keeps its level and is only
// held under the ceiling.
#include "analysis/LoudnessMeasurement.h"
#include "filters/Filter.h"

namespace aurovel {

class LoudnessNormalize : public Filter {
public:
    enum Parameter {
        kTarget,        // "filter.loudnessNormalize.target", script "Target" (LUFS)
        kPeakCeiling,   // "filter.loudnessNormalize.peakCeiling", script "PeakCeiling" (dBTP)
    };

    static const FilterDescription& description();
    explicit LoudnessNormalize(const std::string& name = {});

    // The gain in dB that brings `measured` to `target` LUFS without its true peak
    // passing `ceiling` dBTP: 0 dB (then lowered for the ceiling) when the
    // integrated loudness is not finite.
    static double gainInDecibels(const Loudness& measured, double target, double ceiling);

    // Until the first analysis the gain is 1, so a preview plays the selection unchanged.
    double gain() const { return mGain; }
    const Loudness& measured() const { return mMeasured; }

    TrackData* requestDataWithNumFrames(int32_t numFrames) override;
    Outcome performWithController(FilterController& controller, std::string* error = nullptr) override;

private:
    float mGain = 1.0f;
    Loudness mMeasured;
};

} // namespace aurovel
