/*
 * Converts between seconds and readout text in numbered units: 1 clock time, 2 seconds, 3 samples,
 * 4 to 6 timecode at 30, 25 and 24 frames a second, 7 feet and frames (16 frames a foot at 24 a
 * second), and 8 frames at 24 a second. Formatting goes through stringWithTime, the
 * precision-rounded clock or timecode text, or through groupedNumber for plain counts with comma
 * groups. Parsing removes commas, splits the text into numbers with scanNumbers and combines them
 * per unit, and timecode units are sent to the fps overload. Rejected precisions and sample rates
 * are logged and leave the previous value in place.
 */
#include "view/TimeFormatter.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "foundation/Log.h"
#include "values/SampleRate.h"

namespace aurovel {

namespace {

std::string printfString(const char* fmt, double a, double b)
{
    char buffer[160];
    std::snprintf(buffer, sizeof buffer, fmt, a, b);
    return buffer;
}

// Decimals shown for a time at a given precision (seconds).
int decimalsForPrecision(double precision)
{
    // Example: 0.001 gives 3 decimals, 0.05 gives 2, 0.1 gives 1 and 1 gives 0.
    if (precision < 0.01) return 3;
    if (precision < 0.1) return 2;
    if (precision < 1.0) return 1;
    return 0;
}

// "h:mm:ss" from one hour on, else "m:ss", for a whole number of seconds >= 0.
std::string clockText(long long seconds)
{
    char buffer[64];
    // Example: 3725 gives "1:02:05" and 125 gives "2:05".
    const long long hours = seconds / 3600;
    const long long minutes = (seconds / 60) % 60;
    const long long secs = seconds % 60;
    if (seconds >= 3600) std::snprintf(buffer, sizeof buffer, "%lld:%02lld:%02lld", hours, minutes, secs);
    else std::snprintf(buffer, sizeof buffer, "%lld:%02lld", minutes, secs);
    return buffer;
}

} // namespace

bool TimeFormatter::setPrecision(double precision)
{
    // A zero precision would divide by zero in stringWithTime.
    if (!std::isfinite(precision) || precision <= 0.0) {
        Log::format("TimeFormatter: precision %g refused", precision);
        return false;
    }
    mPrecision = precision;
    return true;
}

bool TimeFormatter::setSampleRate(double rate)
{
    if (!isSupportedSampleRate(rate)) {
        Log::format("TimeFormatter: sample rate %g refused", rate);
        return false;
    }
    mSampleRate = rate;
    return true;
}

std::string TimeFormatter::groupedNumber(double x, int minDecimals, int maxDecimals)
{
    if (!std::isfinite(x)) return {};
    char buffer[400];
    // The value is rounded to maxDecimals, and trailing zeros are then trimmed down to
    // minDecimals.
    std::snprintf(buffer, sizeof buffer, "%.*f", maxDecimals, x);
    std::string text = buffer;
    // Example: -0.0004 at three decimals prints "-0.000", which becomes "0.000".
    if (text == "-0" || text.rfind("-0.", 0) == 0) {
        // A negative value that rounds to zero shows without its sign.
        bool zero = text.find_first_not_of("-0.") == std::string::npos;
        if (zero) text.erase(0, 1);
    }
    std::string sign;
    if (!text.empty() && text[0] == '-') {
        sign = "-";
        text.erase(0, 1);
    }
    std::string whole = text, fraction;
    if (const size_t dot = text.find('.'); dot != std::string::npos) {
        whole = text.substr(0, dot);
        fraction = text.substr(dot + 1);
    }
    while (static_cast<int>(fraction.size()) > minDecimals && !fraction.empty() && fraction.back() == '0')
        fraction.pop_back();
    std::string grouped;
    for (size_t i = 0; i < whole.size(); ++i) {
        // Example: "1234567" becomes "1,234,567".
        if (i > 0 && (whole.size() - i) % 3 == 0) grouped += ',';
        grouped += whole[i];
    }
    return sign + grouped + (fraction.empty() ? "" : "." + fraction);
}

std::vector<double> TimeFormatter::scanNumbers(const std::string& text)
{
    std::vector<double> numbers;
    const char* skip = " :'\"-";
    size_t i = 0;
    const size_t n = text.size();
    auto isDigit = [&](size_t k) { return k < n && text[k] >= '0' && text[k] <= '9'; };
    while (i < n) {
        // The NUL check is needed because strchr also finds the skip list's terminator; a NUL then
        // stops reading below. As '-' is a separator, "1-30" reads as 1 and 30 and no number read
        // has a leading minus.
        if (std::strchr(skip, text[i]) && text[i] != '\0') {
            ++i;
            continue;
        }
        size_t k = i;
        if (text[k] == '+') ++k;
        const size_t digitsStart = k;
        while (isDigit(k)) ++k;
        bool any = k > digitsStart;
        if (k < n && text[k] == '.') {
            const size_t afterDot = k + 1;
            size_t m = afterDot;
            while (isDigit(m)) ++m;
            // A lone "." is not a number, but "5." and ".5" are.
            if (m > afterDot || any) {
                any = true;
                k = m;
            }
        }
        // The numbers read so far are kept, so "1:x" gives {1}.
        if (!any) break;   // not a number: reading stops here
        // The exponent is taken only when digits follow, so "2e" reads 2 and then stops at "e".
        if (k < n && (text[k] == 'e' || text[k] == 'E')) {
            size_t m = k + 1;
            if (m < n && (text[m] == '+' || text[m] == '-')) ++m;
            if (isDigit(m)) {
                while (isDigit(m)) ++m;
                k = m;
            }
        }
        numbers.push_back(std::strtod(text.substr(i, k - i).c_str(), nullptr));
        i = k;
    }
    return numbers;
}

std::optional<std::string> TimeFormatter::stringForObjectValue(double x) const
{
    if (!std::isfinite(x) || std::fabs(x) > kMaxSeconds) return std::nullopt;
    switch (mUnits) {
    case 1: return stringWithTime(x);
    case 2: return groupedNumber(x, 3, 3);
    // Samples are rounded to whole numbers.
    case 3: return groupedNumber(std::round(x * mSampleRate), 0, 0);
    case 4: return stringWithTime(x, 30.0);
    case 5: return stringWithTime(x, 25.0);
    case 6: return stringWithTime(x, 24.0);
    // Example: 2 seconds gives floor(3) and fmod(48, 16), which is "3' 0.0".
    case 7: return printfString("%1.0f' %1.1f", std::floor(x * 3.0 * 0.5), std::fmod(x * 24.0, 16.0));
    // Example: 1.5 seconds is 36 frames, shown as "36.0".
    case 8: return groupedNumber(x * 24.0, 1, 1);
    default: return std::nullopt;
    }
}

std::string TimeFormatter::stringWithTime(double t) const
{
    if (!std::isfinite(t) || std::fabs(t) > kMaxSeconds) return {};
    // Example: precision 0.1 and t 65.37 round to 65.4, with scale 10 and total 654, giving
    // "1:05.4".
    t = std::round(t / mPrecision) * mPrecision;
    const int decimals = decimalsForPrecision(mPrecision);
    const long long scale = decimals == 3 ? 1000 : decimals == 2 ? 100 : decimals == 1 ? 10 : 1;
    long long total = std::llround(std::fabs(t) * static_cast<double>(scale));
    // A negative time that rounds to zero shows no sign.
    const bool negative = t < 0.0 && total != 0;
    std::string text = (negative ? "-" : "") + clockText(total / scale);
    if (decimals > 0) {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, ".%0*lld", decimals & 3, total % scale);
        text += buffer;
    }
    return text;
}

std::string TimeFormatter::stringWithTime(double t, double fps) const
{
    if (!std::isfinite(t) || std::fabs(t) > kMaxSeconds || !std::isfinite(fps) || fps <= 0.0) return {};
    const bool tenths = mPrecision < 1.0;
    // Whole tenths of a frame (or whole frames), rounded once.
    const double step = tenths ? 0.1 : 1.0;
    const double precision = std::max(mPrecision, step);
    // Example: 1.5 s at 25 fps with whole frames is 37.5, rounded to 38 ticks; with 25 a second
    // that gives "0:01" plus ":13".
    double frames = std::round(std::fabs(t) * fps / precision) * precision;
    const long long ticks = std::llround(frames / step);   // in steps
    const long long perSecond = std::llround(fps / step);
    if (perSecond <= 0) return {};
    const long long seconds = ticks / perSecond;
    const long long within = ticks % perSecond;
    std::string text = (t < 0.0 && ticks != 0 ? "-" : "") + clockText(seconds);
    char buffer[32];
    if (tenths) std::snprintf(buffer, sizeof buffer, ":%02lld.%lld", within / 10, within % 10);
    else std::snprintf(buffer, sizeof buffer, ":%02lld", within);
    return text + buffer;
}

bool TimeFormatter::getValue(double& value, const std::string& text) const
{
    value = 0.0;
    // Timecode text keeps its commas, because it goes straight to the fps overload.
    if (mUnits >= 4 && mUnits <= 6) return getValue(value, text, mUnits == 4 ? 30.0 : mUnits == 5 ? 25.0 : 24.0);
    if (mUnits < kMinUnits || mUnits > kMaxUnits) return false;
    std::string s;
    for (char c : text)
        if (c != ',') s += c;
    const std::vector<double> numbers = scanNumbers(s);
    if (numbers.empty()) return false;
    double total = 0.0;
    switch (mUnits) {
    case 1:
    case 2:
        // Example: "1:02:03.5" gives (1 * 60 + 2) * 60 + 3.5 = 3723.5.
        for (double x : numbers) total = total * 60.0 + x;
        break;
    case 3: total = numbers[0] / mSampleRate; break;
    case 7:
        // This inverts unit 7: each foot is 16 frames, or 2/3 of a second.
        total = 2.0 * numbers[0] / 3.0;
        if (numbers.size() > 1) total += numbers[1] / 24.0;
        break;
    case 8: total = numbers[0] / 24.0; break;
    default: return false;
    }
    if (!std::isfinite(total)) return false;
    value = total;
    return true;
}

bool TimeFormatter::getValue(double& value, const std::string& text, double fps) const
{
    value = 0.0;
    if (!std::isfinite(fps) || fps <= 0.0) return false;
    const std::vector<double> numbers = scanNumbers(text);
    if (numbers.empty()) return false;
    double total = 0.0;
    // Example at 25 fps: "1:02:10" gives 1 * 60 + 2 = 62 seconds plus 10 / 25, which is 62.4.
    for (size_t i = 0; i + 1 < numbers.size(); ++i) total = total * 60.0 + numbers[i];
    total += numbers.back() / fps;
    if (!std::isfinite(total)) return false;
    value = total;
    return true;
}

} // namespace aurovel
