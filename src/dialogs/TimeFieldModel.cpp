/*
 * Keeps a typed time and its text in step with a TimeFormatter, which reads text into seconds and
 * writes seconds as text in the chosen units; each change of units or sample rate rewrites mText
 * from the stored mTime.
 */
#include "dialogs/TimeFieldModel.h"

#include <cmath>

namespace aurovel {

int TimeFieldModel::unitsForItem(int item)
{
    return item >= 0 && item < kUnitItems ? item + 1 : 0;
}

int TimeFieldModel::itemForUnits(int units)
{
    return units == 2 ? 1 : units == 3 ? 2 : 0;
}

const char* TimeFieldModel::itemTitle(int item)
{
    static const char* const kTitles[kUnitItems] = {"Time", "Seconds", "Samples"};
    return item >= 0 && item < kUnitItems ? kTitles[item] : "";
}

TimeFieldModel::TimeFieldModel()
{
    setTime(0.0);
}

const std::string& TimeFieldModel::setTime(double seconds)
{
    mTime = seconds;
    mText = mFormatter.stringForObjectValue(seconds).value_or(std::string());
    return mText;
}

void TimeFieldModel::setUnits(int units)
{
    // Passing the code through itemForUnits first turns unknown codes into time: 5 gives item 0,
    // so units 1.
    mFormatter.setUnits(unitsForItem(itemForUnits(units)));
    setTime(mTime);
}

void TimeFieldModel::setSampleRate(double rate)
{
    mFormatter.setSampleRate(rate);
    setTime(mTime);
}

double TimeFieldModel::fieldChanged(const std::string& text)
{
    double value = 0.0;
    const bool read = mFormatter.getValue(value, text);
    mTime = read && std::isfinite(value) && value >= 0.0 ? value : -1.0;
    mText = text;
    return mTime;
}

const std::string& TimeFieldModel::unitsChanged(int item, const std::string& text)
{
    double value = 0.0;
    // Text that fails to read counts as 0, so switching units from a bad entry shows zero; an item
    // outside the pop-up leaves the units and the text unchanged.
    if (!mFormatter.getValue(value, text) || !std::isfinite(value)) value = 0.0;
    const int units = unitsForItem(item);
    if (units == 0) return mText;
    mFormatter.setUnits(units);
    if (value >= 0.0) setTime(value);
    return mText;
}

} // namespace aurovel
