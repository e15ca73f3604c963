/*
 * Reads typed numbers by keeping only number characters after leading blanks, dropping commas and
 * allowing one trailing unit word, then converting with std::from_chars, which ignores the locale.
 * Formats numbers with snprintf, turns any comma the locale wrote back into a point, and trims
 * trailing zeros.
 */
#include "dialogs/NumberText.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace aurovel {

std::optional<double> readNumber(const std::string& text)
{
    // Collects the number's characters; it stops at the first character that cannot be part of
    // one.
    std::string digits;
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        // Commas are dropped wherever they stand, so "44,100" reads as 44100 and "4,4.1" as 44.1.
        if (c == ',') continue;
        if ((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E') {
            digits += c;
            continue;
        }
        break;
    }
    // What follows the number may only be blanks and one unit word.
    while (i < text.size() && text[i] == ' ') ++i;
    // Only spaces are skipped before the unit, so "44100 kHz" or a trailing tab is refused.
    const std::string unit = text.substr(i);
    if (!unit.empty() && unit != "Hz" && unit != "hz" && unit != "%") return std::nullopt;
    if (digits.empty()) return std::nullopt;
    const char* first = digits.data();
    // from_chars does not accept a leading '+', so one is stepped over.
    if (*first == '+') ++first;
    double value = 0.0;
    const auto [end, status] = std::from_chars(first, digits.data() + digits.size(), value);
    // The end check refuses text such as "1-2", where from_chars stops after "1".
    if (status != std::errc() || end != digits.data() + digits.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

std::string numberText(double value, int maxDecimals)
{
    if (!std::isfinite(value)) return {};
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", maxDecimals < 0 ? 0 : maxDecimals, value);
    std::string text = buffer;
    // snprintf follows LC_NUMERIC, which the desktop may have set.
    for (char& c : text)
        if (c == ',') c = '.';
    // Zeros are trimmed only after a point, so "44100" keeps its own zeros; "33.00" becomes "33".
    if (text.find('.') != std::string::npos) {
        while (!text.empty() && text.back() == '0') text.pop_back();
        if (!text.empty() && text.back() == '.') text.pop_back();
    }
    // -0.001 with 2 decimals prints "-0.00" and trims to "-0", shown as "0".
    if (text == "-0") text = "0";
    return text;
}

} // namespace aurovel
