/*
 * Turns each poll's linear peaks into bar levels, hold markers and clip peaks in dB, one side at a
 * time, and maps a gain slider's move to the device gains to set. update cleans each peak, then
 * runs the same per-side step on that side's own fields. A hold ends only when a later poll or
 * endHolds sees that its end time has passed, with the time read from the injected clock or the
 * steady clock. A clip peak only rises until it is set or reset.
 */
#include "dialogs/InputLevels.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>

#include "dialogs/LevelMeter.h"

namespace aurovel {

namespace {
// NaN and negative peaks read as silence, so the hold and clip comparisons always compare numbers.
float sanePeak(float peak)
{
    return std::isnan(peak) || peak < 0.0f ? 0.0f : peak;
}
} // namespace

InputLevels::InputLevels(Clock clock) : mClock(std::move(clock)) {}

double InputLevels::now() const
{
    // An empty std::function means no clock was injected; steady_clock seconds are used instead,
    // and only differences between readings matter.
    if (mClock) return mClock();
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void InputLevels::expire(float peak, float& hold, double& holdEnds)
{
    // A negative end time means no hold is running. An expired hold drops to the newest peak and
    // is marked as not running.
    if (holdEnds < 0.0 || now() < holdEnds) return;
    hold = peak;
    holdEnds = -1.0;
}

void InputLevels::updateSide(float peak, float& level, float& hold, double& holdEnds, float& clipPeak)
{
    // A hold that ran out since the last poll falls to what arrived meanwhile.
    expire(peak, hold, holdEnds);
    // Only a strictly higher peak restarts the window. Hold 0.5 ending at t=3, poll at t=2 with
    // 0.7: hold 0.7 until t=4; poll at t=4.1 with 0.2: hold falls to 0.2, no hold running.
    if (peak > hold) {
        hold = peak;
        holdEnds = now() + kPeakHoldDuration;
    }
    level = peak;
    const float db = LevelMeter::decibelsWithScalar(peak);
    if (db > clipPeak) clipPeak = db;
}

void InputLevels::update(float leftPeak, float rightPeak)
{
    updateSide(sanePeak(leftPeak), mLeftLevel, mLeftPeakHold, mLeftHoldEnds, mLeftClipPeak);
    updateSide(sanePeak(rightPeak), mRightLevel, mRightPeakHold, mRightHoldEnds, mRightClipPeak);
}

void InputLevels::endHolds(float leftPeak, float rightPeak)
{
    mLeftPeakHold = sanePeak(leftPeak);
    mRightPeakHold = sanePeak(rightPeak);
    mLeftHoldEnds = -1.0;
    mRightHoldEnds = -1.0;
}

std::string InputLevels::clipTitle(float decibels)
{
    if (decibels >= 0.0f) return "Clip";
    if (std::isnan(decibels)) decibels = kResetClipPeak;
    // NaN and minus infinity both show as kResetClipPeak. Examples: -3.5 gives "-3.5"; -10 and
    // -12.4 give "-10" and "-12".
    if (std::isinf(decibels)) decibels = kResetClipPeak;   // only minus infinity reaches here
    char buffer[64];
    const int decimals = decibels > -10.0f ? 1 : 0;
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(decibels),
                                      std::chars_format::fixed, decimals);
    return std::string(buffer, result.ptr);
}

GainChange gainChangeForSlider(int tag, float value, bool locked, uint32_t leftChannel, uint32_t rightChannel)
{
    GainChange change;
    // NaN reads as 0 and the value is kept within 0 to 1. Any tag other than 0, 1 or 2 gives no
    // gains and no slider move.
    if (std::isnan(value)) value = 0.0f;
    value = std::clamp(value, 0.0f, 1.0f);
    switch (tag) {
    case 0:
        change.gains.emplace_back(0u, value);
        break;
    case 1:
        // Locked example: tag 1, left channel 1, right channel 2, value 0.8 gives moveSlider 2 and
        // gains (2, 0.8) then (1, 0.8).
        if (locked) {
            change.moveSlider = 2;
            change.gains.emplace_back(rightChannel, value);
        }
        change.gains.emplace_back(leftChannel, value);
        break;
    case 2:
        if (locked) {
            change.moveSlider = 1;
            change.gains.emplace_back(leftChannel, value);
        }
        change.gains.emplace_back(rightChannel, value);
        break;
    default:
        break;
    }
    return change;
}

} // namespace aurovel
