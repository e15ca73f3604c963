// Automated-recording settings: preset files written and read back, damaged or
// foreign files refused, clock times and totals as the settings sheet shows them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "TestSupport.h"
#include "transport/AutoRecord.h"
#include "settings/PresetManager.h"

namespace aurovel {
namespace {

// Local time of day as a date on 14 Nov 2023 (or the day after).
std::time_t at(int hour, int minute, int dayOffset = 0)
{
    // std::tm counts tm_year from 1900 and tm_mon from 0; tm_isdst -1 lets mktime decide daylight
    // saving, and mktime carries a tm_mday past the month's end into the next month.
    std::tm t{};
    t.tm_year = 123;
    t.tm_mon = 10;
    t.tm_mday = 14 + dayOffset;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_isdst = -1;
    return std::mktime(&t);
}

AutoRecord unusualSettings()
{
    // Levels and seconds such as -33.5 and 2.25 are exact in float, so the round trip can be
    // compared with EXPECT_EQ.
    AutoRecord settings(at(9, 0));
    settings.setStartMode(AutoRecord::kStartOnLevel);
    settings.setStartLevel(-33.5f);
    settings.setPreRollSeconds(2.25f);
    settings.setStartDate(at(23, 30));
    settings.setPauseMode(AutoRecord::kPauseOnSilence);
    settings.setPauseLevel(-21.25f);
    settings.setPauseSeconds(2.5f);
    settings.setStopMode(AutoRecord::kStopOnSilence);
    settings.setStopTotalSeconds(120.0f);
    settings.setStopTotalUnits(AutoRecord::kSamples);
    // The stop time falls on the following day, after midnight.
    settings.setStopDate(at(1, 5, 1));
    settings.setStopLevel(-48.0f);
    settings.setStopSeconds(12.0f);
    return settings;
}

// Compares every field reached by a getter; presetName is not among them.
void expectSameSettings(const AutoRecord& a, const AutoRecord& b)
{
    EXPECT_EQ(a.startMode(), b.startMode());
    EXPECT_EQ(a.startLevel(), b.startLevel());
    EXPECT_EQ(a.preRollSeconds(), b.preRollSeconds());
    EXPECT_EQ(a.startDate(), b.startDate());
    EXPECT_EQ(a.pauseMode(), b.pauseMode());
    EXPECT_EQ(a.pauseLevel(), b.pauseLevel());
    EXPECT_EQ(a.pauseSeconds(), b.pauseSeconds());
    EXPECT_EQ(a.stopMode(), b.stopMode());
    EXPECT_EQ(a.stopTotalSeconds(), b.stopTotalSeconds());
    EXPECT_EQ(a.stopTotalUnits(), b.stopTotalUnits());
    EXPECT_EQ(a.stopDate(), b.stopDate());
    EXPECT_EQ(a.stopLevel(), b.stopLevel());
    EXPECT_EQ(a.stopSeconds(), b.stopSeconds());
}

class AutoRecordTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The previous TZ is kept so TearDown can restore or unset it; under UTC the results of
        // mktime and the clock-time parsing do not depend on the machine's zone.
        const char* tz = std::getenv("TZ");
        mTZ = tz ? std::optional<std::string>(tz) : std::nullopt;
        setenv("TZ", "UTC", 1);
        tzset();
    }
    void TearDown() override
    {
        if (mTZ) setenv("TZ", mTZ->c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }

private:
    std::optional<std::string> mTZ;
};

TEST_F(AutoRecordTest, APresetWrittenAndReadBackRestoresEveryField)
{
    const AutoRecord settings = unusualSettings();
    const std::vector<uint8_t> data = settings.presetData();
    // The current layout is 68 bytes; the previous version's 64-byte form lacks the pre-roll float
    // that the damage cases write at offset 64.
    ASSERT_EQ(data.size(), 68u);
    const uint8_t header[] = {'a', 'u', 't', 'o', 0, 0, 0, 221, 0, 0, 0, 2, 0, 0, 0, 23, 0, 0, 0, 30};
    EXPECT_EQ(std::memcmp(data.data(), header, sizeof header), 0);

    AutoRecord read(at(22, 0));
    // With a null error pointer only success is checked.
    ASSERT_TRUE(read.loadPresetData(data, nullptr, at(22, 0)));
    expectSameSettings(read, settings);

    // Through the presets folder "Automated Recording".
    const std::string name = "round trip " + std::to_string(::getpid());
    std::string error;
    ASSERT_TRUE(settings.writePresetNamed(name, &error)) << error;
    const std::string folder = PresetManager::defaultManager().defaultPresetsPath() + "/Automated Recording";
    EXPECT_EQ(test::readFileBytes(folder + "/" + name), data);
    auto loaded = AutoRecord::readPresetNamed(name, &error);
    ASSERT_TRUE(loaded) << error;
    EXPECT_EQ(loaded->presetName(), name);
    EXPECT_EQ(loaded->presetData(), data);
    std::remove((folder + "/" + name).c_str());
    // A name that climbs out of the presets folder with .. is refused.
    EXPECT_FALSE(AutoRecord::readPresetNamed("../escape", &error));
}

TEST_F(AutoRecordTest, APresetOfTheVersionBeforePreRollIsReadWithTheDefaultPreRoll)
{
    const AutoRecord settings = unusualSettings();
    std::vector<uint8_t> old = settings.presetData();
    // Cutting to 64 bytes and writing 220 into the last byte of the version field gives the
    // previous version's layout.
    old.resize(64);
    old[7] = 220;
    AutoRecord read(at(22, 0));
    std::string error;
    ASSERT_TRUE(read.loadPresetData(old, &error, at(22, 0))) << error;
    // The missing pre-roll reads as 1 s; every other field comes back as written.
    EXPECT_EQ(read.preRollSeconds(), 1.0f);
    AutoRecord expected = settings;
    expected.setPreRollSeconds(1.0f);
    expectSameSettings(read, expected);
}

TEST_F(AutoRecordTest, ShortForeignAndAbsurdPresetsAreRefusedAndChangeNothing)
{
    const std::vector<uint8_t> good = unusualSettings().presetData();
    // Writes v big-endian at offset at, most significant byte first.
    auto putInteger = [](std::vector<uint8_t>& d, size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) d[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
    };
    auto putFloat = [&](std::vector<uint8_t>& d, size_t at, float f) {
        // The float's bit pattern is written as a 32-bit integer.
        uint32_t v;
        std::memcpy(&v, &f, 4);
        putInteger(d, at, v);
    };
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> damage;
        const char* reason;
    };
    const Case cases[] = {
        {"empty", [](auto& d) { d.clear(); }, "0 bytes"},
        {"cut short", [](auto& d) { d.resize(63); }, "63 bytes"},
        {"too long", [](auto& d) { d.push_back(0); }, "69 bytes"},
        {"new version without pre-roll", [](auto& d) { d.resize(64); }, "not 68"},
        {"old version with pre-roll", [&](auto& d) { putInteger(d, 4, 220); }, "not 64"},
        {"pre-roll of an hour", [&](auto& d) { putFloat(d, 64, 3600.0f); }, "pre-roll"},
        {"effect preset", [&](auto& d) { putInteger(d, 0, 0x636F6D70); }, "not an automated recording preset"},
        {"old version", [&](auto& d) { putInteger(d, 4, 200); }, "version 200"},
        {"start mode 7", [&](auto& d) { putInteger(d, 8, 7); }, "start mode"},
        {"hour 24", [&](auto& d) { putInteger(d, 12, 24); }, "start time"},
        {"minute -1", [&](auto& d) { putInteger(d, 52, 0xFFFFFFFF); }, "stop time"},
        {"NaN level", [&](auto& d) { putFloat(d, 20, std::numeric_limits<float>::quiet_NaN()); }, "start level"},
        {"negative delay", [&](auto& d) { putFloat(d, 32, -1.0f); }, "pause seconds"},
        {"endless total", [&](auto& d) { putFloat(d, 40, std::numeric_limits<float>::infinity()); }, "stop total"},
        {"units 4", [&](auto& d) { putInteger(d, 44, 4); }, "units"},
        {"stop mode -1", [&](auto& d) { putInteger(d, 36, 0xFFFFFFFF); }, "stop mode"},
    };
    // Each case damages one thing in a good 68-byte preset; loading must fail, name the reason,
    // and leave the settings' own preset data as it was.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> data = good;
        c.damage(data);
        AutoRecord settings(at(8, 0));
        const std::vector<uint8_t> before = settings.presetData();
        std::string error;
        EXPECT_FALSE(settings.loadPresetData(data, &error));
        // The reason only has to appear somewhere in the error text.
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        EXPECT_EQ(settings.presetData(), before);
    }
}

TEST_F(AutoRecordTest, ClockTimesAreReadInEitherFormAsTheirNextOccurrence)
{
    // At 23:00 each time is read as its next occurrence, as the cases show: 22:59, a minute before
    // now, still counts as today, while 22:58 moves to the next day.
    const std::time_t now = at(23, 0);
    struct Case {
        const char* text;
        std::time_t expected;   // -1: none
    };
    // Twelve-hour text with AM or PM in either case and 24-hour text are both read, spaces around
    // them allowed; 12:00 AM is midnight. Refused: an hour out of range for its form, minute 60, a
    // one-digit minute, an unknown suffix, trailing words and empty text.
    const Case cases[] = {
        {"11:30 PM", at(23, 30)},      {"01:00 AM", at(1, 0, 1)},  {"1:00 am", at(1, 0, 1)},
        {" 12:00 AM ", at(0, 0, 1)},   {"12:15 PM", at(12, 15, 1)}, {"23:30", at(23, 30)},
        {"22:59", at(22, 59)},         {"22:58", at(22, 58, 1)},   {"00:00", at(0, 0, 1)},
        {"13:00 PM", -1},              {"24:00", -1},              {"11:60", -1},
        {"11:5 PM", -1},               {"11:30 XM", -1},           {"11:30 PM later", -1},
        {"", -1},                      {"noon", -1},               {"-1:30", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto date = AutoRecord::dateWithString(c.text, now);
        if (c.expected == -1) {
            EXPECT_FALSE(date.has_value());
        } else {
            ASSERT_TRUE(date.has_value());
            EXPECT_EQ(*date, c.expected);
        }
    }
    // Midnight's hour is written as 12 and the minute always has two digits.
    EXPECT_EQ(AutoRecord::twelveHourString(at(23, 30)), "11:30 PM");
    EXPECT_EQ(AutoRecord::twelveHourString(at(0, 5)), "12:05 AM");
}

TEST_F(AutoRecordTest, TheStopTotalIsHeldInSecondsAndShownInItsUnit)
{
    struct Case {
        double seconds;
        int32_t units;
        double rate;
        double shown;
    };
    // 120 s are 2 minutes or 120 × 48000 = 5760000 samples; 5400 s are 1.5 hours; converting back
    // must give the same seconds.
    const Case cases[] = {
        {120.0, AutoRecord::kMinutes, 44100.0, 2.0},       {120.0, AutoRecord::kSamples, 48000.0, 5760000.0},
        {5400.0, AutoRecord::kHours, 44100.0, 1.5},        {7.25, AutoRecord::kSeconds, 44100.0, 7.25},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(AutoRecord::totalInUnits(c.seconds, c.units, c.rate), c.shown);
        EXPECT_DOUBLE_EQ(AutoRecord::secondsWithTotal(c.shown, c.units, c.rate), c.seconds);
    }
    // With a rate of 0 a sample count gives 0 seconds.
    EXPECT_EQ(AutoRecord::secondsWithTotal(100.0, AutoRecord::kSamples, 0.0), 0.0);
}

} // namespace
} // namespace aurovel
