#pragma once
// Scales the selection so that its largest absolute sample reaches a target
// level, with one gain for all tracks or one gain per track. A run reads the
// selection twice: once to find the peaks, once to write the scaled audio. A
// cancelled run leaves the document untouched.
#include <vector>

#include "filters/Filter.h"

namespace aurovel {

class Normalize : public Filter {
public:
    enum Parameter {
        kTargetLevel,   // "filter.normalize.target", script "Peak" (dB)
        kIndependent,   // "filter.normalize.independent", script "Independently"
    };

    // Frames per block of either pass.
    static constexpr int32_t kBlockLength = 16384;

    static const FilterDescription& description();
    explicit Normalize(const std::string& name = {});

    float targetLevel() const { return static_cast<float>(parameterValue(kTargetLevel).number()); }
    bool independent() const { return parameterValue(kIndependent).boolean(); }
    // The dialog's level control; false (nothing changed) outside the range.
    bool setLevelInDecibels(double decibels, std::string* error = nullptr);
    void setIndependently(bool independent);

    // Sizes the gains to the source's tracks; until the first analysis every
    // gain is 1, so a preview plays the selection unchanged.
    void setSource(std::shared_ptr<DocumentSource> source) override;

    // The largest absolute sample of `buffer`; 0 when empty. NaN samples are skipped.
    static double peakInData(const std::vector<float>& buffer);
    // Gains for per-track peaks: target / peak of each track, or target / the
    // largest peak for every track when not independent. A peak of 0 leaves its
    // track unchanged (gain 1); a gain beyond single precision is held at the
    // largest float, so the output stays finite.
    static std::vector<float> gainsForPeaks(const std::vector<double>& peaks, double targetDecibels, bool independent);

    const std::vector<float>& ampFactors() const { return mAmpFactors; }
    // Multiplies track t of the source's answer by ampFactors()[t].
    TrackData* requestDataWithNumFrames(int32_t numFrames) override;
    Outcome performWithController(FilterController& controller, std::string* error = nullptr) override;

private:
    std::vector<float> mAmpFactors;   // one per track of the source
};

} // namespace aurovel
