#include "foundation/ProgressSheet.h"

#include "foundation/Clock.h"

#include <cmath>
#include <cstdio>

namespace aurovel {

namespace {
constexpr uint64_t kShowDelay = 250000;        // nothing is shown for short operations
constexpr uint64_t kUpdateInterval = 100000;   // at most ten visible updates a second
constexpr double kEstimateDelay = 1000000.0;   // no estimate of the time left before this
constexpr double kMaximumRemaining = 1.0e15;   // about thirty years, keeps the text finite
} // namespace

ProgressSheet::ProgressSheet(ClockFunction clock) : mClock(clock ? std::move(clock) : ClockFunction(Microseconds))
{
    mStartTime = mClock();
}

ProgressSheet::~ProgressSheet() = default;

void ProgressSheet::setTitle(const std::string& title)
{
    mTitle = title;
    displayTitle(mTitle);
}

void ProgressSheet::setProgressValue(double fraction)
{
    const uint64_t now = mClock();
    const double elapsed = now > mStartTime ? static_cast<double>(now - mStartTime) : 0.0;
    if (!mVisible && elapsed > kShowDelay) show();
    if (!mVisible || now <= mLastUpdateTime + kUpdateInterval) return;

    double value = std::isnan(fraction) ? 0.0 : fraction;
    value = value < 0.0 ? 0.0 : (value > 1.0 ? 1.0 : value);
    mShownValue = value;
    displayProgress(value);
    // The estimate extrapolates linearly from the time since creation; with
    // nothing done yet there is nothing to extrapolate from.
    if (elapsed > kEstimateDelay && value > 0.0) setRemainingTimeInMicroseconds(elapsed * (1.0 - value) / value);
    mLastUpdateTime = now;
}

void ProgressSheet::setRemainingTimeInMicroseconds(double micros)
{
    mTimeText = remainingTimeText(micros);
    displayRemainingTime(mTimeText);
}

bool ProgressSheet::isCancelled()
{
    if (pollCancel()) mCancelled = true;
    return mCancelled;
}

void ProgressSheet::show()
{
    mVisible = true;
    mLastUpdateTime = mClock();
    displayShow();
}

void ProgressSheet::close()
{
    if (mVisible) displayClose();
}

void ProgressSheet::cancel()
{
    mCancelled = true;
    close();
}

std::string ProgressSheet::remainingTimeText(double micros)
{
    if (!(micros > 0.0)) micros = 0.0;
    if (micros > kMaximumRemaining) micros = kMaximumRemaining;
    const double seconds = micros / 1000000.0;
    char text[64];
    if (seconds <= 75.0) {
        const double whole = std::ceil(seconds);
        if (whole == 1.0) return "1 second";
        std::snprintf(text, sizeof text, "%1.0f seconds", whole);
    } else {
        const double minutes = std::ceil(seconds / 60.0);
        if (minutes == 1.0) return "1 minute";
        std::snprintf(text, sizeof text, "%1.0f minutes", minutes);
    }
    return text;
}

} // namespace aurovel
