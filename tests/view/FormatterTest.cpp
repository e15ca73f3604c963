/*
 * Checks TimeFormatter's rendering of seconds in each unit at a given precision, its parsing of
 * typed text back to seconds, and its refusal of rates and precisions it cannot use. It also
 * checks its grouped-number and number-scanning helpers and FileSizeFormatter's byte ranges. Each
 * case builds a fresh formatter, so no setting carries between cases.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "foundation/Log.h"
#include "view/FileSizeFormatter.h"
#include "view/TimeFormatter.h"

using namespace aurovel;

namespace {
// Non-finite inputs that each formatter here must refuse or render as empty.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();
} // namespace

// Rounding to the precision happens before the value is split into units. 59.9996 at 0.001 becomes
// 60.000 and carries into "1:00.000", and 3599.9 at 0.5 becomes a whole hour.
TEST(TimeFormatter, TimeUnitsRoundOnceBeforeSplitting)
{
    const struct {
        double precision, seconds;
        const char* text;
    } cases[] = {
        {0.001, 3725.25, "1:02:05.250"}, {0.001, 59.9996, "1:00.000"}, {0.1, 12.34, "0:12.3"},
        {1.0, 12.34, "0:12"},            {0.01, 65.257, "1:05.26"},    {0.001, 2.9999999, "0:03.000"},
        {0.001, 0.0, "0:00.000"},        {0.001, 65, "1:05.000"},      {0.5, 3599.9, "1:00:00.0"},
        {0.001, -1.5, "-0:01.500"},
    };
    for (const auto& c : cases) {
        TimeFormatter formatter;
        ASSERT_TRUE(formatter.setPrecision(c.precision));
        EXPECT_EQ(formatter.stringWithTime(c.seconds), c.text) << c.seconds << " at " << c.precision;
    }
}

TEST(TimeFormatter, EveryUnitRendersAndOnlyFiniteValues)
{
    const struct {
        int units;
        double precision, seconds;
        const char* text;   // null: no string
    } cases[] = {
        {1, 0.001, 61.5, "1:01.500"},
        {2, 0.001, 1234.5, "1,234.500"},
        {3, 0.001, 1.0, "44,100"},
        {4, 0.001, 10.5, "0:10:15.0"},
        {5, 1.0, 10.5, "0:10:13"},       // frame 12.5 rounds up
        {5, 0.1, 10.5, "0:10:12.5"},
        {5, 1.0, 9.99, "0:10:00"},       // 249.75 frames round to 250: ten whole seconds
        {6, 1.0, 3600.0 + 1.0 / 48, "1:00:00:01"},
        {7, 0.001, 10.0, "15' 0.0"},
        {8, 0.001, 2.0, "48.0"},
        {0, 0.001, 1.0, nullptr},
        {9, 0.001, 1.0, nullptr},
        {1, 0.001, kNaN, nullptr},
        {2, 0.001, kInf, nullptr},
        {3, 0.001, -kInf, nullptr},
        {1, 0.001, 1e300, nullptr},
    };
    for (const auto& c : cases) {
        TimeFormatter formatter;
        formatter.setUnits(c.units);
        formatter.setPrecision(c.precision);
        formatter.setSampleRate(44100);
        const auto text = formatter.stringForObjectValue(c.seconds);
        if (c.text) {
            ASSERT_TRUE(text.has_value()) << c.units << " " << c.seconds;
            EXPECT_EQ(*text, c.text) << c.units << " " << c.seconds;
        } else {
            EXPECT_FALSE(text.has_value()) << c.units << " " << c.seconds;
        }
    }
    TimeFormatter formatter;
    // stringWithTime gives an empty string rather than no value for a NaN time, or for a second
    // argument of 0 or NaN.
    EXPECT_EQ(formatter.stringWithTime(kNaN), "");
    EXPECT_EQ(formatter.stringWithTime(1.0, 0.0), "");
    EXPECT_EQ(formatter.stringWithTime(1.0, kNaN), "");
}

TEST(TimeFormatter, ParsingCountsTheNumbersRead)
{
    const struct {
        int units;
        const char* text;
        bool ok;
        double seconds;
    } cases[] = {
        {1, "1:30", true, 90},
        {1, "90", true, 90},
        {1, "1:02:03.5", true, 3723.5},
        {1, "12.5", true, 12.5},
        {2, "-3", true, 3},
        {2, "1,234.5", true, 1234.5},
        {3, "1,234", true, 1234.0 / 44100},
        {5, "1:02:15", true, 62.6},
        {5, "1 : 02 :  15 ", true, 62.6},   // extra blanks are separators, not fields
        {5, ":1:02:15", true, 62.6},
        {4, "15", true, 0.5},
        {7, "15' 0", true, 10},
        {7, "15' 12", true, 10.5},
        {8, "48", true, 2},
        {1, "1:30abc", true, 90},
        {1, "", false, 0},
        {1, "abc", false, 0},
        {2, "1e400", false, 0},
        {1, "1e308:0:0", false, 0},
        {2, "nan", false, 0},
        {2, "inf", false, 0},
        {5, "1e400:1", false, 0},
        {9, "12", false, 0},
    };
    for (const auto& c : cases) {
        TimeFormatter formatter;
        formatter.setUnits(c.units);
        formatter.setSampleRate(44100);
        // value starts at -99, so each failing case also shows that getValue writes 0 on failure.
        // One number is read as seconds, two as minutes and seconds, and three as hours, minutes
        // and seconds. "-3" reads as 3 because the minus sign is a separator, and "1e308" hours
        // overflow and fail.
        double value = -99;
        EXPECT_EQ(formatter.getValue(value, c.text), c.ok) << c.units << " '" << c.text << "'";
        EXPECT_NEAR(value, c.seconds, 1e-9) << c.units << " '" << c.text << "'";
    }
}

TEST(TimeFormatter, RefusesRatesAndPrecisionsThatCannotBeUsed)
{
    LogCapture log;
    TimeFormatter formatter;
    for (double rate : {0.0, -44100.0, kNaN, kInf, 1e12}) EXPECT_FALSE(formatter.setSampleRate(rate)) << rate;
    // Refused rates leave the default of 1.0 in place, and refused precisions below likewise keep
    // 0.001.
    EXPECT_EQ(formatter.sampleRate(), 1.0);
    EXPECT_TRUE(formatter.setSampleRate(48000));
    for (double precision : {0.0, -0.1, kNaN, kInf}) EXPECT_FALSE(formatter.setPrecision(precision)) << precision;
    EXPECT_EQ(formatter.precision(), 0.001);
    double value;
    EXPECT_FALSE(formatter.getValue(value, "12", 0.0));
    EXPECT_FALSE(formatter.getValue(value, "12", kNaN));
}

TEST(TimeFormatter, GroupedNumbersAndScanning)
{
    const struct {
        double x;
        int minDecimals, maxDecimals;
        const char* text;
    } cases[] = {
        {1234.5, 3, 3, "1,234.500"}, {1234567, 0, 0, "1,234,567"}, {1.456, 0, 2, "1.46"}, {5, 0, 2, "5"},
        {15.04, 0, 1, "15"},         {-0.0001, 1, 1, "0.0"},       {-12345.6, 1, 1, "-12,345.6"}, {999.999, 0, 2, "1,000"},
    };
    // groupedNumber rounds to maxDecimals, then drops trailing zeros down to minDecimals. 1.456 at
    // 0..2 gives "1.46", 999.999 rounds to 1000.00 and prints "1,000", and -0.0001 prints "0.0"
    // without a sign.
    for (const auto& c : cases) EXPECT_EQ(TimeFormatter::groupedNumber(c.x, c.minDecimals, c.maxDecimals), c.text) << c.x;
    EXPECT_EQ(TimeFormatter::groupedNumber(kNaN, 0, 0), "");
    // Colons, quotes, blanks, letters and the minus sign all separate numbers, so "3-.5e1" reads
    // as 3 and 5.
    EXPECT_EQ(TimeFormatter::scanNumbers("1:2.5' \"3-.5e1 x 9"), (std::vector<double>{1, 2.5, 3, 5}));
}

TEST(FileSizeFormatter, Ranges)
{
    const struct {
        double bytes;
        const char* text;
    } cases[] = {
        {0, "0 bytes"},          {1, "1 byte"},           {1023, "1023 bytes"},
        {1536, "2 KB"},          {1048575, "1024 KB"},    {5 * 1048576.0, "5 MB"},
        {1.456 * 1048576, "1.46 MB"}, {15 * 1048576.0, "15 MB"}, {15.37 * 1048576, "15.4 MB"},
        {2.5 * 1073741824.0, "2.5 GB"}, {-5, "0 bytes"},   {kNaN, ""},
    };
    // Below 1024 bytes the count is exact, with "byte" for 1. Kilobytes are whole: 1536 gives 2,
    // and 1048575 stays "1024 KB". Larger sizes keep up to three significant digits without
    // trailing zeros. Negative sizes show 0 bytes, and NaN shows nothing.
    for (const auto& c : cases) EXPECT_EQ(FileSizeFormatter::formatter().stringWithDouble(c.bytes), c.text) << c.bytes;
}
