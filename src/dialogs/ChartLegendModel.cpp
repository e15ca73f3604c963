/*
 * Turns a minimum, maximum and unit into a column of scale labels. values steps from the minimum
 * by the unit. labels passes each value through formatValue, which copies the format and
 * substitutes the first float conversion it recognises. labelBottom places label k using the same
 * unit spacing.
 */
#include "dialogs/ChartLegendModel.h"

#include <cctype>
#include <cmath>
#include <cstdio>

namespace aurovel {

std::vector<float> ChartLegendModel::values() const
{
    std::vector<float> result;
    if (!(mUnit > 0.0f) || !std::isfinite(mUnit) || !std::isfinite(mMinimum) || !std::isfinite(mMaximum)) return result;
    // A range needing more than kMaximumLabels steps yields no labels at all rather than a
    // truncated list.
    if ((mMaximum - mMinimum) / mUnit > static_cast<float>(kMaximumLabels)) return result;
    // For example, minimum -60, maximum 0 and unit 6 give -60, -54, ..., 0, eleven values.
    for (float v = mMinimum; v <= mMaximum && result.size() <= kMaximumLabels; v += mUnit) result.push_back(v);
    return result;
}

std::vector<std::string> ChartLegendModel::labels() const
{
    std::vector<std::string> result;
    for (float v : values()) result.push_back(formatValue(mFormat, v));
    return result;
}

std::string ChartLegendModel::formatValue(const std::string& format, float value)
{
    std::string out;
    bool used = false;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%') {
            out += format[i];
            continue;
        }
        if (i + 1 < format.size() && format[i + 1] == '%') {
            out += '%';
            ++i;
            continue;
        }
        // %[flags][width][.precision]conversion, width and precision of at most two digits.
        size_t j = i + 1;
        std::string conversion = "%";
        while (j < format.size() && std::string("-+ 0#").find(format[j]) != std::string::npos) conversion += format[j++];
        size_t digits = 0;
        while (j < format.size() && std::isdigit(static_cast<unsigned char>(format[j])) && digits < 2) {
            conversion += format[j++];
            ++digits;
        }
        if (j < format.size() && format[j] == '.') {
            conversion += format[j++];
            digits = 0;
            while (j < format.size() && std::isdigit(static_cast<unsigned char>(format[j])) && digits < 2) {
                conversion += format[j++];
                ++digits;
            }
        }
        if (!used && j < format.size() && std::string("feEgG").find(format[j]) != std::string::npos) {
            conversion += format[j];
            char text[128];
            // Only a conversion built from the recognised flags, width, precision and one of f, e,
            // E, g, G reaches snprintf, with a double as it expects; "%3.0f dB" with -6 prints "
            // -6 dB".
            std::snprintf(text, sizeof text, conversion.c_str(), static_cast<double>(value));
            out += text;
            used = true;
            i = j;
        } else {
            // A second or unrecognised conversion emits the bare '%' and the characters after it
            // are copied literally, so "%f %f" with 1 gives "1.000000 %f".
            out += '%';
        }
    }
    return out;
}

float ChartLegendModel::labelBottom(size_t k, float height) const
{
    const float range = mMaximum - mMinimum;
    if (!(range > 0.0f)) return height;
    // For example, with height 112, range -60 to 0 and unit 6, each label sits (112 - 12) / 60 x 6
    // = 10 higher, so label 3 sits at 82.
    return height - static_cast<float>(k) * (height - kLabelHeight) / range * mUnit;
}

} // namespace aurovel
