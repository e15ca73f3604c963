#pragma once
// The sample-rate dialog without its widgets. The sound is either relabelled
// with a new rate (its samples stay, so its duration and pitch change) or
// resampled to the new rate, lasting the new duration. The dialog shows the old
// and new rate, duration (in time, seconds or samples) and file size.
//
// Typed values take effect only when they make sense: a rate must be finite and
// within the supported rates, a duration finite and above zero, and a duration
// that would relabel or resample the sound from a rate outside the supported
// ones is refused. Refused input changes nothing; OK is refused (with the
// reason) while a field holds such input.
#include <cstdint>
#include <string>

#include "view/TimeFormatter.h"

namespace aurovel {

class ProgressSheet;
class SoundDocument;

class ChangeSampleRate {
public:
    explicit ChangeSampleRate(const SoundDocument& document);

    // The time field, the units pop-up and the resample check box work only on a
    // sound with a duration; otherwise the check box is off.
    bool timeControlsEnabled() const { return mTotalTime > 0.0; }

    double oldRate() const { return mOldRate; }
    double newRate() const { return mNewRate; }
    double newTime() const { return mNewTime; }
    bool resample() const { return mResample; }
    int unitsItem() const;

    std::string oldRateText() const;
    std::string newRateText() const;
    std::string oldTimeText() const;
    std::string newTimeText() const;
    std::string oldSizeText() const;
    std::string newSizeText() const;
    // round(new time x new rate) x bytes per frame, as a count of bytes.
    double newFileSize() const;

    // The rate field's text changed. Relabelling, the new duration follows the
    // rate; resampling, only the size. False when the text is refused.
    bool rateChanged(const std::string& text);
    // The time field's text changed (in the current units). Resampling, the size
    // follows; relabelling, the rate becomes the one that gives that duration,
    // to 0.01 Hz. False when the text is refused.
    bool timeChanged(const std::string& text);
    // The check box; turning it off puts back the duration the rate gives.
    void setResample(bool on);
    // The units pop-up: 0 time, 1 seconds, 2 samples.
    void setUnitsItem(int item);

    // Why OK cannot go ahead now; empty when it can.
    std::string refusal() const;
    // OK: resamples or relabels the document as one undo step named
    // `actionName`. Nothing happens (true) when the rate and duration are the
    // ones it has. False when refused, cancelled or failed (*error says why
    // when it failed or was refused); the document is then unchanged.
    bool complete(SoundDocument& document, const std::string& actionName, ProgressSheet* progress = nullptr,
                  std::string* error = nullptr) const;

    static constexpr const char* kRateRefusal = "The sample rate must be a number from 1 to 10,000,000 Hz.";
    static constexpr const char* kTimeRefusal =
        "The duration must be longer than zero and give a sample rate from 1 to 10,000,000 Hz.";

private:
    bool acceptableTime(double seconds) const;
    std::string timeText(double seconds) const;

    int64_t mNumFrames;
    double mOldRate;
    double mTotalTime;
    int64_t mFrameSize;
    int64_t mOldFileSize;
    double mNewRate;
    double mNewTime;
    bool mResample = false;
    bool mRateValid = true;
    bool mTimeValid = true;
    TimeFormatter mFormatter;
};

} // namespace aurovel
