#pragma once
// Numbers typed into the dialogs' fields and shown back in them, always in the
// C locale ("22050.5", never "22050,5") whatever the desktop's language.
#include <optional>
#include <string>

namespace aurovel {

// The finite number `text` holds, allowing blanks around it, thousands commas
// and a trailing unit word ("44,100 Hz", "150 %"); none for anything else.
std::optional<double> readNumber(const std::string& text);
// `value` with at most `maxDecimals` decimals, trailing zeros dropped: 44100,
// 22050.5, 33.33. Empty for a value that is not finite.
std::string numberText(double value, int maxDecimals = 2);

} // namespace aurovel
