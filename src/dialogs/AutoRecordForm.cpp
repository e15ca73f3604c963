/*
 * Converts between auto-record settings and the text of the auto-record sheet's fields.
 * fieldsWithSettings() fills the fields from a settings object. settingsWithFields() parses them
 * back onto a copy of the previous settings, refusing at the first bad field with that field's
 * name and a reason. complete() then installs the accepted settings on the transport, replacing
 * its recording timers. settingsForSheet() gives the sheet its own copy to edit.
 */
#include "dialogs/AutoRecordForm.h"

#include <chrono>
#include <cmath>
#include <optional>

#include "dialogs/NumberText.h"
#include "transport/AutoRecord.h"
#include "transport/SoundDocumentTransport.h"

namespace aurovel {

std::shared_ptr<AutoRecord> AutoRecordForm::settingsForSheet(const std::shared_ptr<AutoRecord>& documentSettings,
                                                             std::time_t now)
{
    // A copy, so edits in the sheet leave the document's object as it is; without one, settings
    // built from now.
    if (documentSettings) return std::make_shared<AutoRecord>(*documentSettings);
    return std::make_shared<AutoRecord>(now);
}

AutoRecordFields AutoRecordForm::fieldsWithSettings(const AutoRecord& s, double sampleRate)
{
    AutoRecordFields f;
    f.startMode = s.startMode();
    f.pauseMode = s.pauseMode();
    f.stopMode = s.stopMode();
    f.stopTotalUnits = s.stopTotalUnits();
    f.startTime = AutoRecord::twelveHourString(s.startDate());
    f.stopTime = AutoRecord::twelveHourString(s.stopDate());
    f.startLevel = numberText(s.startLevel());
    f.preRoll = numberText(s.preRollSeconds());
    f.pauseLevel = numberText(s.pauseLevel());
    f.pauseSeconds = numberText(s.pauseSeconds());
    f.stopLevel = numberText(s.stopLevel());
    f.stopSeconds = numberText(s.stopSeconds());
    // Samples are written as whole numbers, the other units with 4 decimals.
    f.stopTotal = numberText(AutoRecord::totalInUnits(s.stopTotalSeconds(), s.stopTotalUnits(), sampleRate),
                             s.stopTotalUnits() == AutoRecord::kSamples ? 0 : 4);
    f.presetName = s.presetName();
    return f;
}

// Re-expresses the total when the units change: the text is read in the old units, turned into
// seconds and written in the new ones; text that is not a number comes back unchanged.
std::string AutoRecordForm::convertTotal(const std::string& total, int32_t fromUnits, int32_t toUnits, double sampleRate)
{
    const std::optional<double> value = readNumber(total);
    if (!value) return total;
    const double seconds = AutoRecord::secondsWithTotal(*value, fromUnits, sampleRate);
    return numberText(AutoRecord::totalInUnits(seconds, toUnits, sampleRate), toUnits == AutoRecord::kSamples ? 0 : 4);
}

const char* AutoRecordForm::fieldName(Field field)
{
    switch (field) {
    case kStartTime: return "start time";
    case kStartLevel: return "start level";
    case kPreRoll: return "pre-roll";
    case kPauseLevel: return "pause level";
    case kPauseSeconds: return "pause duration";
    case kStopTotal: return "total recording time";
    case kStopTime: return "stop time";
    case kStopLevel: return "stop level";
    case kStopSeconds: return "stop duration";
    default: return "";
    }
}

AutoRecordForm::Result AutoRecordForm::settingsWithFields(const AutoRecordFields& f, const AutoRecord& previous,
                                                          double sampleRate, std::time_t now)
{
    Result result;
    // Builds a message such as "The pre-roll must be a number of seconds from 0 to 60." and clears
    // the settings, so that the result reads as refused.
    auto refuse = [&](Field field, const std::string& why) {
        result.settings.reset();
        result.field = field;
        result.message = std::string("The ") + fieldName(field) + " " + why + ".";
        return result;
    };
    // Both bounds are inclusive; on refusal out keeps its old value.
    auto level = [&](const std::string& text, Field field, float& out) {
        const std::optional<double> v = readNumber(text);
        if (!v || *v < kLowestLevel || *v > kHighestLevel) return false;
        out = static_cast<float>(*v);
        return true;
    };
    // Durations from 0 to kMaximumSeconds, both inclusive.
    auto seconds = [&](const std::string& text, float& out) {
        const std::optional<double> v = readNumber(text);
        if (!v || *v < 0.0 || *v > AutoRecord::kMaximumSeconds) return false;
        out = static_cast<float>(*v);
        return true;
    };

    // Starts from a copy of the previous settings, so values the form does not show survive; the
    // copy is dropped on any refusal.
    auto s = std::make_shared<AutoRecord>(previous);
    // Modes and units are taken as given; only the text fields are checked.
    s->setStartMode(f.startMode);
    s->setPauseMode(f.pauseMode);
    s->setStopMode(f.stopMode);
    s->setStopTotalUnits(f.stopTotalUnits);
    float value = 0.0f;
    if (!level(f.startLevel, kStartLevel, value)) return refuse(kStartLevel, "must be a level from -200 to 200 dB");
    s->setStartLevel(value);
    // The pre-roll has its own upper limit, kMaximumPreRollSeconds.
    if (const std::optional<double> v = readNumber(f.preRoll); !v || *v < 0.0 || *v > AutoRecord::kMaximumPreRollSeconds)
        return refuse(kPreRoll, "must be a number of seconds from 0 to 60");
    else
        s->setPreRollSeconds(static_cast<float>(*v));
    if (!level(f.pauseLevel, kPauseLevel, value)) return refuse(kPauseLevel, "must be a level from -200 to 200 dB");
    s->setPauseLevel(value);
    if (!seconds(f.pauseSeconds, value)) return refuse(kPauseSeconds, "must be a number of seconds, 0 or more");
    s->setPauseSeconds(value);
    if (!level(f.stopLevel, kStopLevel, value)) return refuse(kStopLevel, "must be a level from -200 to 200 dB");
    s->setStopLevel(value);
    if (!seconds(f.stopSeconds, value)) return refuse(kStopSeconds, "must be a number of seconds, 0 or more");
    s->setStopSeconds(value);

    const std::optional<double> total = readNumber(f.stopTotal);
    // totalSeconds is -1 when the text is not a number, and the negated comparison below also
    // catches NaN, so both cases get the same refusal.
    const double totalSeconds = total ? AutoRecord::secondsWithTotal(*total, f.stopTotalUnits, sampleRate) : -1.0;
    if (!total || !(totalSeconds >= 0.0) || totalSeconds > AutoRecord::kMaximumSeconds)
        return refuse(kStopTotal, "must be a length of at most a year");
    // A total of 0 is allowed unless recording is to stop after the total.
    if (f.stopMode == AutoRecord::kStopAfterTotal && !(totalSeconds > 0.0))
        return refuse(kStopTotal, "must be longer than 0");
    s->setStopTotalSeconds(static_cast<float>(totalSeconds));

    // Times are read relative to now. An unreadable time is refused only when its mode uses it;
    // otherwise the previous date is kept.
    const std::optional<std::time_t> start = AutoRecord::dateWithString(f.startTime, now);
    std::optional<std::time_t> stop = AutoRecord::dateWithString(f.stopTime, now);
    if (!start && f.startMode == AutoRecord::kStartAtDate) return refuse(kStartTime, "is not a time such as 11:30 PM or 23:30");
    if (!stop && f.stopMode == AutoRecord::kStopAtDate) return refuse(kStopTime, "is not a time such as 11:30 PM or 23:30");
    if (start) s->setStartDate(*start);
    if (stop) {
        // A stop time before the start is taken as the next day: start 23:30 and stop 00:15 move
        // the stop 86400 seconds later.
        if (*stop < s->startDate()) *stop += 86400;
        s->setStopDate(*stop);
    }
    s->setPresetName(f.presetName);

    std::string why;
    // The whole-settings check runs last; its message is used as it is, and no field is set here.
    if (!s->isValid(&why)) {
        result.message = why;
        return result;
    }
    result.settings = s;
    return result;
}

AutoRecordForm::Result AutoRecordForm::complete(const AutoRecordFields& fields, const AutoRecord& previous,
                                                double sampleRate, SoundDocumentTransport& transport, std::time_t now)
{
    Result result = settingsWithFields(fields, previous, sampleRate, now);
    if (!result.settings) return result;
    const AutoRecord& s = *result.settings;
    // Old timers are dropped before new ones are set; a timer is set only for a start or stop mode
    // that uses a date.
    transport.invalidateRecordingTimers();
    if (s.startMode() == AutoRecord::kStartAtDate)
        transport.setStartRecordingDate(std::chrono::system_clock::from_time_t(s.startDate()));
    if (s.stopMode() == AutoRecord::kStopAtDate)
        transport.setStopRecordingDate(std::chrono::system_clock::from_time_t(s.stopDate()));
    // The transport gets its own copy, separate from the settings returned in the result.
    transport.setAutoRecord(std::make_shared<AutoRecord>(s));
    return result;
}

} // namespace aurovel
