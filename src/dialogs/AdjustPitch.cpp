/*
 * Holds the pitch dialog's state: the sound's frame count, rate and current duration, plus the new
 * duration that both text fields edit. Each field change parses and checks its text, then either
 * sets the new duration and marks both fields valid, or marks only its own field invalid and
 * leaves the duration alone. complete() refuses while a field is invalid; otherwise it resamples
 * the document at its own rate to the new duration inside one undo group.
 */
#include "dialogs/AdjustPitch.h"

#include <cmath>

#include "dialogs/NumberText.h"
#include "dialogs/TimeFieldModel.h"
#include "document/SoundDocument.h"
#include "foundation/UndoManager.h"
#include "values/SampleRate.h"

namespace aurovel {

AdjustPitch::AdjustPitch(const SoundDocument& document)
    : mNumFrames(document.numFrames()),
      mRate(document.sampleRate()),
      mTotalTime(document.totalTime()),
      mNewTime(document.totalTime())
{
    // A zero, negative or NaN duration becomes 0, which disables the time controls.
    if (!(mTotalTime > 0.0)) mTotalTime = mNewTime = 0.0;
    mFormatter.setSampleRate(mRate);
    mFormatter.setUnits(TimeFieldModel::unitsForItem(0));
}

double AdjustPitch::pitchPercent() const
{
    // The pitch is the ratio of the durations: a 10 s sound made 5 s long reads 200.
    return mNewTime > 0.0 ? mTotalTime / mNewTime * 100.0 : 100.0;
}

std::string AdjustPitch::pitchText() const
{
    return numberText(pitchPercent());
}

std::string AdjustPitch::oldTimeText() const
{
    return mFormatter.stringForObjectValue(mTotalTime).value_or(std::string());
}

std::string AdjustPitch::newTimeText() const
{
    return mFormatter.stringForObjectValue(mNewTime).value_or(std::string());
}

int AdjustPitch::unitsItem() const
{
    return TimeFieldModel::itemForUnits(mFormatter.units());
}

bool AdjustPitch::acceptableTime(double seconds) const
{
    if (!std::isfinite(seconds) || !(seconds > 0.0)) return false;
    // At least 1 %: no more than 100 times as long. The sound is read as if
    // recorded at rate x pitch, which must stay a rate the engine works at.
    if (seconds > mTotalTime * (100.0 / kMinPercent)) return false;
    // The new duration implies a reading rate of frames / seconds: 441000 frames over 5 s gives
    // 88200, which must be a supported rate.
    return isSupportedSampleRate(static_cast<double>(mNumFrames) / seconds);
}

bool AdjustPitch::pitchChanged(const std::string& text)
{
    if (!timeControlsEnabled()) return false;   // the field is disabled
    const std::optional<double> percent = readNumber(text);
    // The negated comparison also refuses NaN.
    if (!percent || !(*percent >= kMinPercent)) {
        mPitchValid = false;
        return false;
    }
    // 50 % on a 10 s sound gives 20 s.
    const double seconds = mTotalTime / (*percent / 100.0);
    if (!acceptableTime(seconds)) {
        mPitchValid = false;
        return false;
    }
    mNewTime = seconds;
    // Both flags clear, since both views now derive from one accepted duration.
    mPitchValid = mTimeValid = true;
    return true;
}

bool AdjustPitch::timeChanged(const std::string& text)
{
    if (!timeControlsEnabled()) return false;   // the field is disabled
    double seconds = 0.0;
    if (!mFormatter.getValue(seconds, text) || !acceptableTime(seconds)) {
        mTimeValid = false;
        return false;
    }
    mNewTime = seconds;
    mPitchValid = mTimeValid = true;
    return true;
}

void AdjustPitch::setUnitsItem(int item)
{
    const int units = TimeFieldModel::unitsForItem(item);
    // An item with no units (0 or less) leaves the formatter's units unchanged.
    if (units > 0) mFormatter.setUnits(units);
}

std::string AdjustPitch::refusal() const
{
    // The pitch refusal comes first when both fields are invalid.
    if (!mPitchValid) return kPitchRefusal;
    if (!mTimeValid) return kTimeRefusal;
    return {};
}

bool AdjustPitch::complete(SoundDocument& document, const std::string& actionName, ProgressSheet* progress,
                           std::string* error) const
{
    if (const std::string reason = refusal(); !reason.empty()) {
        if (error) *error = reason;
        return false;
    }
    // An empty sound, a sound without a duration or an unchanged duration succeeds without
    // touching the document or its undo manager.
    if (mNumFrames <= 0 || !(mTotalTime > 0.0) || mNewTime == mTotalTime) return true;   // nothing to do
    // The group named actionName is opened before resampling, so the resample is recorded as one
    // undo step.
    UndoManager::Group group(document.undoManager(), actionName);
    return document.resampleTo(document.sampleRate(), mNewTime, progress, error);
}

} // namespace aurovel
