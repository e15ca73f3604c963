/*
 * Keeps one decibel value and pushes it to a Display as percent, slider position and decibel text.
 * setDoubleValue stores and shows a value without sending the action. takeDecibelValueFrom clamps
 * a user edit, refreshes every view except the sender, then fires the action. show is the one
 * place that writes to the display, and it does nothing while no display is set.
 */
#include "filters/LevelsField.h"

#include <algorithm>
#include <cmath>

namespace aurovel {

LevelsField::Display::~Display() = default;

LevelsField::LevelsField() = default;
LevelsField::~LevelsField() = default;

void LevelsField::setRange(double minimum, double maximum)
{
    // A non-finite bound or an inverted pair is ignored, and the earlier range, or none, stays.
    if (!std::isfinite(minimum) || !std::isfinite(maximum) || minimum > maximum) return;
    mRange = std::make_pair(minimum, maximum);
}

void LevelsField::setDoubleValue(double decibels)
{
    if (!std::isfinite(decibels)) return;
    mValue = decibels;
    show(std::nullopt);
}

bool LevelsField::takeDecibelValueFrom(Control sender, double decibels)
{
    if (!std::isfinite(decibels)) {
        show(std::nullopt);
        return false;
    }
    const double typed = decibels;
    if (mRange) decibels = std::clamp(decibels, mRange->first, mRange->second);
    // Comparing with the typed value tells whether clamping moved it: typing 6 against a range of
    // -60 to 0 stores 0, and the sender is rewritten too.
    const bool clamped = decibels != typed;
    mValue = decibels;
    // The sender keeps what the user left in it unless the value had to be clamped.
    show(clamped ? std::optional<Control>() : std::optional<Control>(sender));
    if (mAction) mAction(*this);
    return true;
}

void LevelsField::show(std::optional<Control> except)
{
    if (!mDisplay) return;
    mDisplay->showPercent(percentForDecibels(mValue));
    if (except != Control::Slider) mDisplay->showSliderValue(mValue);
    if (except != Control::DecibelField) mDisplay->showDecibels(mValue);
}

double LevelsField::percentForDecibels(double decibels)
{
    return std::pow(10.0, decibels / 20.0) * 100.0;
}

double LevelsField::decibelsForPercent(double percent)
{
    return 20.0 * std::log10(percent / 100.0);
}

} // namespace aurovel
