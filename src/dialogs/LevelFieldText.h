#pragma once
// What the level control shows and reads: one level in decibels written as
// decibels, as a percentage of full scale (10^(dB / 20) x 100) or as a linear
// factor (10^(dB / 20)), and a level typed in any of them read back as decibels
// within the control's range. The control's state and its action are
// LevelsField's (filters/LevelsField.h).
#include <optional>
#include <string>

namespace aurovel {

class LevelFieldText {
public:
    enum class Unit { Decibels, Percent, Linear };

    // "-6", "50.1", "0.501": decibels with `decimals` decimals, percent with one
    // more significant place below 10 %, linear factors with three decimals (more
    // for small ones). Empty for a level that is not finite.
    static std::string text(double decibels, Unit unit, int decimals = 1);
    // A typed level as decibels clamped into [minimum, maximum]; a percentage or
    // factor of 0 or less is the minimum (silence). None for text that is not a
    // finite number.
    static std::optional<double> decibelsForText(const std::string& text, Unit unit, double minimum, double maximum);
    // The conversions themselves; decibelsFor() gives -infinity for 0 or less.
    static double valueFor(double decibels, Unit unit);
    static double decibelsFor(double value, Unit unit);
};

} // namespace aurovel
