#pragma once
// The pitch dialog without its widgets: the whole sound is resampled to a new
// duration at its own rate, like a tape played faster or slower. The pitch in
// percent and the new duration are two views of one value: 200 % halves the
// duration, 50 % doubles it.
//
// A pitch must be at least 1 % and a duration finite, above zero and no more
// than 100 times the current one; the sound is then read at a rate the engine
// works at. Refused input changes nothing; OK is refused (with the reason)
// while a field holds such input.
#include <cstdint>
#include <string>

#include "view/TimeFormatter.h"

namespace aurovel {

class ProgressSheet;
class SoundDocument;

class AdjustPitch {
public:
    explicit AdjustPitch(const SoundDocument& document);

    // The pitch field, the time field and the units pop-up work only on a sound
    // with a duration.
    bool timeControlsEnabled() const { return mTotalTime > 0.0; }

    double newTime() const { return mNewTime; }
    // T / new time x 100; 100 while the new time is 0.
    double pitchPercent() const;
    std::string pitchText() const;
    std::string oldTimeText() const;
    std::string newTimeText() const;
    int unitsItem() const;

    // The pitch field's text changed: the new duration follows. False when refused.
    bool pitchChanged(const std::string& text);
    // The time field's text changed (current units). False when refused.
    bool timeChanged(const std::string& text);
    // The units pop-up: 0 time, 1 seconds, 2 samples.
    void setUnitsItem(int item);

    std::string refusal() const;
    // OK: resamples the document at its rate to the new duration, one undo step
    // named `actionName`. Nothing happens (true) for an empty sound or an
    // unchanged duration. False when refused, cancelled or failed; the document
    // is then unchanged.
    bool complete(SoundDocument& document, const std::string& actionName, ProgressSheet* progress = nullptr,
                  std::string* error = nullptr) const;

    static constexpr double kMinPercent = 1.0;
    static constexpr const char* kPitchRefusal = "The pitch must be a number of at least 1 %.";
    static constexpr const char* kTimeRefusal =
        "The duration must be longer than zero and at most 100 times the current one.";

private:
    bool acceptableTime(double seconds) const;

    int64_t mNumFrames;
    double mRate;
    double mTotalTime;
    double mNewTime;
    bool mPitchValid = true;
    bool mTimeValid = true;
    TimeFormatter mFormatter;
};

} // namespace aurovel
