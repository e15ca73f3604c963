// The automated-recording sheet's fields: shown from settings, read back with
// their ranges, and what OK sets on the document's transport.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <memory>

#include "DocumentBuilder.h"
#include "dialogs/AutoRecordForm.h"
#include "document/SoundDocument.h"
#include "transport/AutoRecord.h"
#include "transport/SoundDocumentTransport.h"

namespace aurovel {
namespace {

// Builds a time_t for a local hour and minute on one fixed day, so the results do not depend on
// the clock. tm_isdst = -1 lets mktime decide daylight saving, so the hour stays the local hour.
std::time_t localTime(int hour, int minute)
{
    std::tm tm{};
    tm.tm_year = 126;
    tm.tm_mon = 5;
    tm.tm_mday = 15;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

TEST(AutoRecordFormTest, NewSheetShowsTheDefaults)
{
    // With no previous settings and the time at 23:00, the start time shows as the current time
    // and the stop time an hour later, wrapping past midnight to 12:00 AM.
    const std::time_t now = localTime(23, 0);
    const auto settings = AutoRecordForm::settingsForSheet(nullptr, now);
    const AutoRecordFields f = AutoRecordForm::fieldsWithSettings(*settings, 44100.0);
    EXPECT_EQ(f.startMode, 0);
    EXPECT_EQ(f.pauseMode, 0);
    EXPECT_EQ(f.stopMode, 0);
    EXPECT_EQ(f.startLevel, "-30");
    EXPECT_EQ(f.preRoll, "1");
    EXPECT_EQ(f.pauseLevel, "-24");
    EXPECT_EQ(f.pauseSeconds, "3");
    EXPECT_EQ(f.stopTotal, "60");
    EXPECT_EQ(f.stopTotalUnits, AutoRecord::kMinutes);
    EXPECT_EQ(f.stopLevel, "-36");
    EXPECT_EQ(f.stopSeconds, "8");
    EXPECT_EQ(f.startTime, "11:00 PM");
    EXPECT_EQ(f.stopTime, "12:00 AM");
}

TEST(AutoRecordFormTest, TotalsInEachUnit)
{
    AutoRecord s(localTime(12, 0));
    // The total is always held in seconds. 120 s is shown as 2 minutes, 120 × 48000 = 5760000
    // samples, 120 seconds, or 120 / 3600, which is shown as 0.0333 hours.
    s.setStopTotalSeconds(120.0f);
    struct Case { int units; double rate; const char* text; };
    const Case cases[] = {{AutoRecord::kMinutes, 44100, "2"}, {AutoRecord::kSamples, 48000, "5760000"},
                          {AutoRecord::kSeconds, 44100, "120"}, {AutoRecord::kHours, 44100, "0.0333"}};
    for (const Case& c : cases) {
        s.setStopTotalUnits(c.units);
        EXPECT_EQ(AutoRecordForm::fieldsWithSettings(s, c.rate).stopTotal, c.text) << c.units;
    }
    // convertTotal rewrites the text from one unit to another and returns text that is not a
    // number unchanged.
    EXPECT_EQ(AutoRecordForm::convertTotal("2", AutoRecord::kMinutes, AutoRecord::kSeconds, 44100), "120");
    EXPECT_EQ(AutoRecordForm::convertTotal("2", AutoRecord::kMinutes, AutoRecord::kSamples, 48000), "5760000");
    EXPECT_EQ(AutoRecordForm::convertTotal("abc", AutoRecord::kMinutes, AutoRecord::kSamples, 48000), "abc");

    // Read back: always held in seconds, with its unit.
    AutoRecordFields f = AutoRecordForm::fieldsWithSettings(AutoRecord(localTime(12, 0)), 44100);
    f.stopTotal = "2";
    f.stopTotalUnits = AutoRecord::kMinutes;
    // Two minutes read back as 120 seconds, and the minutes unit is kept.
    auto r = AutoRecordForm::settingsWithFields(f, AutoRecord(), 44100);
    ASSERT_TRUE(r.settings);
    EXPECT_FLOAT_EQ(r.settings->stopTotalSeconds(), 120.0f);
    EXPECT_EQ(r.settings->stopTotalUnits(), AutoRecord::kMinutes);
}

TEST(AutoRecordFormTest, RefusesBadFieldsAndNamesThem)
{
    const std::time_t now = localTime(12, 0);
    const AutoRecord previous(now);
    struct Case {
        void (*edit)(AutoRecordFields&);
        AutoRecordForm::Field field;
    };
    // Each case breaks one field, using a non-number, NaN, infinity, a value out of range, or a
    // zero total with stopMode 1. Times are checked only when startMode is 1 or stopMode is 2.
    const Case cases[] = {
        {[](AutoRecordFields& f) { f.startLevel = "loud"; }, AutoRecordForm::kStartLevel},
        {[](AutoRecordFields& f) { f.preRoll = "-0.5"; }, AutoRecordForm::kPreRoll},
        {[](AutoRecordFields& f) { f.preRoll = "61"; }, AutoRecordForm::kPreRoll},
        {[](AutoRecordFields& f) { f.pauseLevel = "nan"; }, AutoRecordForm::kPauseLevel},
        {[](AutoRecordFields& f) { f.pauseSeconds = "-1"; }, AutoRecordForm::kPauseSeconds},
        {[](AutoRecordFields& f) { f.stopLevel = "1e30"; }, AutoRecordForm::kStopLevel},
        {[](AutoRecordFields& f) { f.stopSeconds = "inf"; }, AutoRecordForm::kStopSeconds},
        {[](AutoRecordFields& f) { f.stopTotal = "1e300"; }, AutoRecordForm::kStopTotal},
        {[](AutoRecordFields& f) { f.stopMode = 1; f.stopTotal = "0"; }, AutoRecordForm::kStopTotal},
        {[](AutoRecordFields& f) { f.startMode = 1; f.startTime = "noon"; }, AutoRecordForm::kStartTime},
        {[](AutoRecordFields& f) { f.stopMode = 2; f.stopTime = "25:00"; }, AutoRecordForm::kStopTime},
    };
    for (const Case& c : cases) {
        // Fresh fields for each case, so that only one field is ever bad.
        AutoRecordFields f = AutoRecordForm::fieldsWithSettings(previous, 44100);
        c.edit(f);
        const auto r = AutoRecordForm::settingsWithFields(f, previous, 44100, now);
        EXPECT_FALSE(r.settings) << AutoRecordForm::fieldName(c.field);
        EXPECT_EQ(r.field, c.field);
        EXPECT_FALSE(r.message.empty());
    }
    // A time its mode does not need may be anything: the old date stays.
    AutoRecordFields f = AutoRecordForm::fieldsWithSettings(previous, 44100);
    // startMode is still 0, so the start time text is not parsed and the old start date is kept.
    f.startTime = "noon";
    const auto r = AutoRecordForm::settingsWithFields(f, previous, 44100, now);
    ASSERT_TRUE(r.settings);
    EXPECT_EQ(r.settings->startDate(), previous.startDate());
}

TEST(AutoRecordFormTest, StopBeforeStartIsTheNextDay)
{
    const std::time_t now = localTime(23, 0);
    AutoRecordFields f = AutoRecordForm::fieldsWithSettings(AutoRecord(now), 44100);
    f.startMode = 1;
    f.startTime = "11:30 PM";
    f.stopMode = 2;
    // The 24-hour form is accepted. At 23:00 a start of 11:30 PM gives now + 1800; 01:00 is
    // earlier in the day than the start, so it falls on the next day at now + 7200.
    f.stopTime = "01:00";
    const auto r = AutoRecordForm::settingsWithFields(f, AutoRecord(now), 44100, now);
    ASSERT_TRUE(r.settings);
    EXPECT_EQ(r.settings->startDate(), now + 1800);
    EXPECT_EQ(r.settings->stopDate(), now + 7200);
}

TEST(AutoRecordFormTest, OkArmsTheTransportAndARefusalChangesNothing)
{
    auto document = test::documentWithTracks({{0.0f}, {0.0f}});
    SoundDocumentTransport& transport = SoundDocumentTransport::of(*document);
    // complete arms the transport's timers, so the test uses the current clock here.
    const std::time_t now = std::time(nullptr);
    const AutoRecord previous(now);

    AutoRecordFields f = AutoRecordForm::fieldsWithSettings(previous, 44100);
    f.startMode = 2;
    f.startLevel = "-40";
    f.preRoll = "2.5";
    f.pauseMode = 1;
    f.stopMode = 2;
    // stopMode 2 with a stop time two hours ahead arms the stop timer. startMode 2 starts by
    // level, so no start timer is armed.
    f.stopTime = AutoRecord::twelveHourString(now + 7200);
    auto r = AutoRecordForm::complete(f, previous, 44100, transport, now);
    ASSERT_TRUE(r.settings) << r.message;
    ASSERT_TRUE(transport.autoRecord());
    EXPECT_EQ(transport.autoRecord()->startMode(), 2);
    EXPECT_FLOAT_EQ(transport.autoRecord()->startLevel(), -40.0f);
    EXPECT_FLOAT_EQ(transport.autoRecord()->preRollSeconds(), 2.5f);
    EXPECT_EQ(transport.autoRecord()->pauseMode(), 1);
    EXPECT_EQ(transport.startRecordingTimer(), 0u);
    const auto stopTimer = transport.stopRecordingTimer();
    EXPECT_NE(stopTimer, 0u);

    // A bad field: the old settings and the timers stay.
    const auto kept = transport.autoRecord();
    f.stopLevel = "?";
    r = AutoRecordForm::complete(f, previous, 44100, transport, now);
    EXPECT_FALSE(r.settings);
    EXPECT_EQ(transport.autoRecord(), kept);
    EXPECT_EQ(transport.stopRecordingTimer(), stopTimer);

    // A start time schedules the start.
    f.stopLevel = "-36";
    f.startMode = 1;
    f.startTime = AutoRecord::twelveHourString(now + 3600);
    r = AutoRecordForm::complete(f, previous, 44100, transport, now);
    ASSERT_TRUE(r.settings) << r.message;
    EXPECT_NE(transport.startRecordingTimer(), 0u);

    // Back to start at once and stop when told: the timers are cancelled.
    f = AutoRecordForm::fieldsWithSettings(previous, 44100);
    r = AutoRecordForm::complete(f, previous, 44100, transport, now);
    ASSERT_TRUE(r.settings);
    EXPECT_EQ(transport.stopRecordingTimer(), 0u);
    EXPECT_EQ(transport.startRecordingTimer(), 0u);
    transport.invalidateRecordingTimers();
}

} // namespace
} // namespace aurovel
