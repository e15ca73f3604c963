/*
 * Holds the sample-rate dialog's state apart from its widgets. The constructor copies the
 * document's frame count, rate, duration and sizes. The rate, time, check-box and units handlers
 * then update the new rate and duration and two validity flags, and the text methods format both
 * sides. While relabelling, rateChanged and timeChanged keep rate and duration tied (duration =
 * frames / rate); while resampling they change independently. refusal turns the flags into a
 * message, and complete applies the result to the document in one undo group, or does nothing when
 * nothing changed.
 */
#include "dialogs/ChangeSampleRate.h"

#include <cmath>

#include "dialogs/NumberText.h"
#include "document/SoundDocument.h"
#include "foundation/UndoManager.h"
#include "values/SampleRate.h"
#include "view/FileSizeFormatter.h"
#include "dialogs/TimeFieldModel.h"

namespace aurovel {

ChangeSampleRate::ChangeSampleRate(const SoundDocument& document)
    : mNumFrames(document.numFrames()),
      mOldRate(document.sampleRate()),
      mTotalTime(document.totalTime()),
      mFrameSize(document.frameSize()),
      mOldFileSize(document.fileSize()),
      mNewRate(document.sampleRate()),
      mNewTime(document.totalTime())
{
    // A negative or NaN duration counts as none, which disables the time controls and with them
    // resampling.
    if (!(mTotalTime > 0.0)) mTotalTime = 0.0;
    mFormatter.setSampleRate(mNewRate);
    // The units start as pop-up item 0.
    mFormatter.setUnits(TimeFieldModel::unitsForItem(0));
}

int ChangeSampleRate::unitsItem() const
{
    return TimeFieldModel::itemForUnits(mFormatter.units());
}

std::string ChangeSampleRate::oldRateText() const
{
    return numberText(mOldRate);
}

std::string ChangeSampleRate::newRateText() const
{
    return numberText(mNewRate);
}

std::string ChangeSampleRate::timeText(double seconds) const
{
    return mFormatter.stringForObjectValue(seconds).value_or(std::string());
}

std::string ChangeSampleRate::oldTimeText() const
{
    // The old duration reads in the units chosen, counted at the old rate.
    TimeFormatter old = mFormatter;
    // The samples unit depends on the rate, so the old duration is counted by a copy set to the
    // old rate while the dialog's own formatter keeps the new one.
    old.setSampleRate(mOldRate);
    return old.stringForObjectValue(mTotalTime).value_or(std::string());
}

std::string ChangeSampleRate::newTimeText() const
{
    return timeText(mNewTime);
}

std::string ChangeSampleRate::oldSizeText() const
{
    return FileSizeFormatter::formatter().stringWithDouble(static_cast<double>(mOldFileSize));
}

double ChangeSampleRate::newFileSize() const
{
    // For example, 2 s at 22050 Hz with 4-byte frames gives 44100 frames x 4 = 176400 bytes.
    return std::round(mNewTime * mNewRate) * static_cast<double>(mFrameSize);
}

std::string ChangeSampleRate::newSizeText() const
{
    return FileSizeFormatter::formatter().stringWithDouble(newFileSize());
}

bool ChangeSampleRate::acceptableTime(double seconds) const
{
    // The duration gives the rate the samples are taken at (relabelling) or
    // resampled from: both must be rates the engine works at.
    if (!std::isfinite(seconds) || !(seconds > 0.0) || seconds > TimeFormatter::kMaxSeconds) return false;
    // For example, 88200 frames over 2 s imply 44100 Hz.
    return isSupportedSampleRate(static_cast<double>(mNumFrames) / seconds);
}

bool ChangeSampleRate::rateChanged(const std::string& text)
{
    const std::optional<double> rate = readNumber(text);
    mRateValid = rate && isSupportedSampleRate(*rate);
    // A refused rate keeps the last accepted mNewRate and duration; only the flag records the
    // refusal.
    if (!mRateValid) return false;
    mNewRate = *rate;
    mFormatter.setSampleRate(mNewRate);
    if (!mResample) {
        // Relabelling keeps the samples, so 88200 frames at a new 22050 Hz last 4 s.
        mNewTime = static_cast<double>(mNumFrames) / mNewRate;
        mTimeValid = true;
    }
    return true;
}

bool ChangeSampleRate::timeChanged(const std::string& text)
{
    if (!timeControlsEnabled()) return false;   // the field is disabled
    double seconds = 0.0;
    if (!mFormatter.getValue(seconds, text) || !acceptableTime(seconds)) {
        mTimeValid = false;
        return false;
    }
    if (!mResample) {
        // The implied rate is rounded to 0.01 Hz (100000 frames over 3 s give 33333.33 Hz) and
        // checked again, since rounding can move it.
        const double rate = std::round(static_cast<double>(mNumFrames) / seconds * 100.0) / 100.0;
        if (!isSupportedSampleRate(rate)) {
            mTimeValid = false;
            return false;
        }
        mNewRate = rate;
        mRateValid = true;
        mFormatter.setSampleRate(mNewRate);
    }
    // While resampling the rate stays and only the target duration changes.
    mNewTime = seconds;
    mTimeValid = true;
    return true;
}

void ChangeSampleRate::setResample(bool on)
{
    // Resampling is forced off when the sound has no duration.
    mResample = on && timeControlsEnabled();
    if (!mResample) {
        mNewTime = static_cast<double>(mNumFrames) / mNewRate;
        mTimeValid = true;
    }
}

void ChangeSampleRate::setUnitsItem(int item)
{
    const int units = TimeFieldModel::unitsForItem(item);
    // A units value not above zero leaves the formatter's units as they are.
    if (units > 0) mFormatter.setUnits(units);
}

std::string ChangeSampleRate::refusal() const
{
    // A bad rate is reported before a bad duration.
    if (!mRateValid) return kRateRefusal;
    if (!mTimeValid) return kTimeRefusal;
    return {};
}

bool ChangeSampleRate::complete(SoundDocument& document, const std::string& actionName, ProgressSheet* progress,
                                std::string* error) const
{
    if (const std::string reason = refusal(); !reason.empty()) {
        if (error) *error = reason;
        return false;
    }
    // A sound with no frames is only relabelled, even with the check box on.
    const bool resampling = mResample && mNumFrames > 0;
    // Exact comparison: an unchanged rate, plus an unchanged duration when resampling, returns
    // before any undo group is opened, leaving the document untouched.
    if (mNewRate == document.sampleRate() && (!resampling || mNewTime == mTotalTime)) return true;   // nothing to do
    // The group spans the resample or relabel below, so undo reverts it in one step named
    // actionName.
    UndoManager::Group group(document.undoManager(), actionName);
    if (resampling) return document.resampleTo(mNewRate, mNewTime, progress, error);
    document.setSampleRate(mNewRate);
    return true;
}

} // namespace aurovel
