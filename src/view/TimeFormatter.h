#pragma once
// Renders times (seconds) in the user's ruler units and parses typed text back.
// Units codes: 1 time, 2 seconds, 3 samples, 4/5/6 time and frames at 30/25/24
// frames a second, 7 feet and frames (16 frames a foot at 24 frames a second),
// 8 frames at 24 frames a second. Only finite values are shown or read: a
// non-finite or absurdly large time gives no text, and text whose numbers do not
// make a finite time does not parse.
#include <optional>
#include <vector>
#include <string>

namespace aurovel {

class TimeFormatter {
public:
    static constexpr int kMinUnits = 1;
    static constexpr int kMaxUnits = 8;
    // Times beyond this many seconds (about 31,700 years) are not shown.
    static constexpr double kMaxSeconds = 1.0e12;

    TimeFormatter() = default;

    // Refused (logged, previous value kept) unless finite and above zero.
    bool setPrecision(double precision);
    double precision() const { return mPrecision; }
    void setUnits(int units) { mUnits = units; }
    int units() const { return mUnits; }
    // Refused (logged, previous value kept) outside the supported rates (values/SampleRate.h).
    bool setSampleRate(double rate);
    double sampleRate() const { return mSampleRate; }

    // The text for `seconds` in the current units; none for units outside 1..8
    // or a time that is not finite.
    std::optional<std::string> stringForObjectValue(double seconds) const;
    // "m:ss" or "h:mm:ss" with a fraction chosen by the precision. The time is
    // rounded to the precision once, before it is split into fields.
    std::string stringWithTime(double seconds) const;
    // "m:ss:ff" or "h:mm:ss:ff" with tenths of a frame when the precision (in
    // frames) is below 1. The total number of frames is rounded before splitting,
    // so 9.99 s at 25 fps reads 0:10:00, never 0:09:25.
    std::string stringWithTime(double seconds, double fps) const;

    // Parses `text` in the current units. `value` is always written (0 when
    // nothing could be read); true when at least one number was read and the
    // result is finite.
    bool getValue(double& value, const std::string& text) const;
    // Time-and-frames text: every number but the last is a field of h:m:s, the
    // last is frames; "1:02:15" at 25 fps is 62.6 s.
    bool getValue(double& value, const std::string& text, double fps) const;

    // `x` with thousands grouped by commas and between `minDecimals` and
    // `maxDecimals` decimals (trailing zeros beyond the minimum dropped), in the
    // C locale: groupedNumber(1234.5, 3, 3) is "1,234.500".
    static std::string groupedNumber(double x, int minDecimals, int maxDecimals);
    // The decimal numbers in `text`, read left to right across blanks, colons,
    // apostrophes, double quotes and minus signs (so a minus is never a sign);
    // reading stops at any other character that does not start a number.
    static std::vector<double> scanNumbers(const std::string& text);

private:
    double mPrecision = 0.001;
    int mUnits = 1;
    double mSampleRate = 1.0;
};

} // namespace aurovel
