#pragma once
// Changes pitch and duration together, like a tape played at another speed: the
// selection is resampled from rate r to r / (p / 100) and the result kept at r,
// so p = 200 plays an octave higher in half the time. The run delivers
// round(L / (p / 100)) frames for a selection of L frames.
#include <memory>

#include "filters/Filter.h"

namespace aurovel {

class SampleRateConverter;

class PitchAndTempo : public Filter {
public:
    enum Parameter { kPercent };   // "filter.pitch.percent", script "By" (%)

    static constexpr double kMinimumPercent = 1.0;

    static const FilterDescription& description();
    explicit PitchAndTempo(const std::string& name = {});

    double pitchPercent() const { return parameterValue(kPercent).number(); }
    // The dialog's pitch control: values below 1 % become 1 %; a value that is
    // not a finite number or lies above the range is refused (nothing changed).
    bool setPitchPercent(double percent, std::string* error = nullptr);

    // The dialog's new-duration field: p = 100 x the selection's duration /
    // seconds, kept within 1 ... 1000 %. A duration that is not a positive finite
    // number, or no selection, changes nothing (false).
    bool setNewDuration(double seconds);

    // round(selection frames / (p / 100)), halves away from zero.
    int64_t numFrames() const override;

    // A new converter from the source's rate r to r / (p / 100) for the source's
    // tracks, reading the source where it stands; it replaces the old one.
    void resetConverter();
    const std::shared_ptr<SampleRateConverter>& converter() const { return mConverter; }
    void setConverter(std::shared_ptr<SampleRateConverter> converter);

    void processingWillBegin() override;
    // The converter's next frames, always numFrames frames per track of the
    // source: silence makes up whatever the converter cannot deliver.
    TrackData* requestDataWithNumFrames(int32_t numFrames) override;

private:
    std::shared_ptr<SampleRateConverter> mConverter;
    double mConverterPercent = 0.0;   // the pitch the converter was made for
    TrackData mSilence;
};

} // namespace aurovel
