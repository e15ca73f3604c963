/*
 * Converts levels held in dB to and from field text in dB, percent or linear gain. text formats
 * with decimals chosen by magnitude. decibelsForText parses the text, converts it and clamps it
 * into the caller's range.
 */
#include "dialogs/LevelFieldText.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "dialogs/NumberText.h"

namespace aurovel {

double LevelFieldText::valueFor(double decibels, Unit unit)
{
    switch (unit) {
    case Unit::Decibels: return decibels;
    // Example: -6 dB gives 10^(-0.3), about 0.501, shown as 50.1 percent.
    case Unit::Percent: return std::pow(10.0, decibels / 20.0) * 100.0;
    case Unit::Linear: return std::pow(10.0, decibels / 20.0);
    }
    return decibels;
}

double LevelFieldText::decibelsFor(double value, Unit unit)
{
    if (unit == Unit::Decibels) return value;
    const double factor = unit == Unit::Percent ? value / 100.0 : value;
    // A zero, negative or NaN factor maps to minus infinity. decibelsForText then clamps that to
    // `minimum`, so 0% with a minimum of -120 reads as -120 dB.
    if (!(factor > 0.0)) return -std::numeric_limits<double>::infinity();
    return 20.0 * std::log10(factor);
}

std::string LevelFieldText::text(double decibels, Unit unit, int decimals)
{
    if (!std::isfinite(decibels)) return {};
    const double value = valueFor(decibels, unit);
    switch (unit) {
    case Unit::Decibels: return numberText(value, std::clamp(decimals, 0, 6));
    case Unit::Percent: return numberText(value, value < 10.0 ? 2 : 1);
    case Unit::Linear: return numberText(value, value < 0.01 ? 6 : 3);
    }
    return {};
}

std::optional<double> LevelFieldText::decibelsForText(const std::string& text, Unit unit, double minimum,
                                                      double maximum)
{
    const std::optional<double> typed = readNumber(text);
    // A non-finite or reversed range refuses every text.
    if (!typed || !std::isfinite(minimum) || !std::isfinite(maximum) || minimum > maximum) return std::nullopt;
    const double decibels = decibelsFor(*typed, unit);
    if (std::isnan(decibels)) return std::nullopt;
    return std::clamp(decibels, minimum, maximum);
}

} // namespace aurovel
