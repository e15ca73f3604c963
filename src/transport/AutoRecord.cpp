/*
 * Holds the settings of an automated recording: start, pause and stop modes with their levels,
 * durations and clock times, plus pre-roll. It checks them and reads and writes them as fixed-size
 * big-endian presets, with presetData and loadPresetData as the two sides of the format.
 * loadPresetData parses into a copy and assigns it only when every field passes, so a refused
 * preset leaves the object unchanged. The loader reads each clock time as an hour and a minute and
 * turns it into the next occurrence after a given now. The remaining helpers wrap PresetManager
 * for files and named presets, parse and print clock text, and convert totals between seconds and
 * hours, minutes or samples.
 */
#include "transport/AutoRecord.h"

#include <cctype>
#include <cmath>
#include <cstdio>

#include "settings/PresetManager.h"
#include "foundation/BigEndianInputStream.h"
#include "foundation/BigEndianOutputStream.h"
#include "foundation/Log.h"

namespace aurovel {

namespace {

constexpr float kLevelLimit = 1000.0f;   // dB either way

bool levelInRange(float level)
{
    return std::isfinite(level) && std::fabs(level) <= kLevelLimit;
}

bool secondsInRange(float seconds)
{
    // Durations must be finite, non-negative and at most kMaximumSeconds.
    return std::isfinite(seconds) && seconds >= 0.0f && seconds <= AutoRecord::kMaximumSeconds;
}

void localHourMinute(std::time_t date, int32_t& hour, int32_t& minute)
{
    std::tm local{};
    // Falls back to 0:00 if the conversion fails, so callers always get a value.
    if (!localtime_r(&date, &local)) {
        hour = 0;
        minute = 0;
        return;
    }
    hour = local.tm_hour;
    minute = local.tm_min;
}

// Reads "digits:digits" and what follows; the parsed numbers and the rest.
bool readClock(const std::string& text, size_t& at, int& hour, int& minute)
{
    // Reads up to maxDigits digits into value and reports whether any were read; at is left after
    // the last digit.
    auto number = [&](int& value, size_t maxDigits) {
        const size_t begin = at;
        value = 0;
        while (at < text.size() && at - begin < maxDigits && std::isdigit(static_cast<unsigned char>(text[at]))) {
            value = value * 10 + (text[at] - '0');
            ++at;
        }
        return at > begin;
    };
    // The hour takes one or two digits but the minute exactly two: "9:05" passes and "9:5" fails.
    // Ranges are not checked here, and any text after the minute is left for the caller.
    if (!number(hour, 2)) return false;
    if (at >= text.size() || text[at] != ':') return false;
    ++at;
    const size_t minuteStart = at;
    return number(minute, 2) && at - minuteStart == 2;
}

void skipBlanks(const std::string& text, size_t& at)
{
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
}

} // namespace

// The stop date defaults to one hour after the start.
AutoRecord::AutoRecord(std::time_t now) : mStartDate(now), mStopDate(now + 3600) {}

bool AutoRecord::isValid(std::string* error) const
{
    const char* bad = nullptr;
    // Fields are checked in a fixed order and only the first one out of range is reported; each
    // mode must lie between its first and last constant.
    if (mStartMode < kStartAtOnce || mStartMode > kStartOnLevel) bad = "start mode";
    else if (!levelInRange(mStartLevel)) bad = "start level";
    else if (!(std::isfinite(mPreRollSeconds) && mPreRollSeconds >= 0.0f && mPreRollSeconds <= kMaximumPreRollSeconds))
        bad = "pre-roll";
    else if (mPauseMode < kNeverPause || mPauseMode > kPauseOnSilence) bad = "pause mode";
    else if (!levelInRange(mPauseLevel)) bad = "pause level";
    else if (!secondsInRange(mPauseSeconds)) bad = "pause seconds";
    else if (mStopMode < kStopWhenTold || mStopMode > kStopOnSilence) bad = "stop mode";
    else if (!secondsInRange(mStopTotalSeconds)) bad = "stop total";
    else if (mStopTotalUnits < kHours || mStopTotalUnits > kSamples) bad = "stop total units";
    else if (!levelInRange(mStopLevel)) bad = "stop level";
    else if (!secondsInRange(mStopSeconds)) bad = "stop seconds";
    // E.g. a bad pause level gives "the pause level is out of range"; error is untouched when all
    // pass.
    if (bad && error) *error = std::string("the ") + bad + " is out of range";
    return bad == nullptr;
}

std::vector<uint8_t> AutoRecord::presetData() const
{
    BigEndianOutputStream out;
    // Fields follow in the order loadPresetData reads them, with pre-roll last, so the version
    // without pre-roll is the same layout cut short.
    out.writeInteger(static_cast<int32_t>(kPresetSignature));
    out.writeInteger(kPresetVersion);
    out.writeInteger(mStartMode);
    out.writeTime(mStartDate);
    out.writeFloat(mStartLevel);
    out.writeInteger(mPauseMode);
    out.writeFloat(mPauseLevel);
    out.writeFloat(mPauseSeconds);
    out.writeInteger(mStopMode);
    out.writeFloat(mStopTotalSeconds);
    out.writeInteger(mStopTotalUnits);
    out.writeTime(mStopDate);
    out.writeFloat(mStopLevel);
    out.writeFloat(mStopSeconds);
    out.writeFloat(mPreRollSeconds);
    return out.data();
}

bool AutoRecord::loadPresetData(const std::vector<uint8_t>& data, std::string* error, std::time_t now)
{
    auto refuse = [&](const std::string& reason) {
        Log::write("-[AutoRecordController loadPresetData:] Invalid preset file");
        Log::format("The automated recording preset is refused: %s", reason.c_str());
        if (error) *error = reason;
        return false;
    };
    // The size is checked twice: against either known size before the header is read, then against
    // the size of the version the header declares, so a full-size file claiming the version
    // without pre-roll is refused.
    if (data.size() != kPresetSize && data.size() != kPresetSizeWithoutPreRoll)
        return refuse("the file is " + std::to_string(data.size()) +
                      " bytes long; an automated recording preset is 64 or 68");

    BigEndianInputStream in(data);
    const auto signature = static_cast<uint32_t>(in.readInteger());
    const int32_t version = in.readInteger();
    if (signature != kPresetSignature) return refuse("the file is not an automated recording preset");
    if (version != kPresetVersion && version != kPresetVersionWithoutPreRoll)
        return refuse("the preset is of version " + std::to_string(version) + ", not 220 or 221");
    const size_t expectedSize = version == kPresetVersion ? kPresetSize : kPresetSizeWithoutPreRoll;
    if (data.size() != expectedSize)
        return refuse("the preset of version " + std::to_string(version) + " is " + std::to_string(data.size()) +
                      " bytes long, not " + std::to_string(expectedSize));

    // Parsing goes into a copy so this object changes only when everything passes; the copy keeps
    // every field the preset does not carry.
    AutoRecord read(*this);
    read.mStartMode = in.readInteger();
    const int32_t startHour = in.readInteger();
    const int32_t startMinute = in.readInteger();
    read.mStartLevel = in.readFloat();
    read.mPauseMode = in.readInteger();
    read.mPauseLevel = in.readFloat();
    read.mPauseSeconds = in.readFloat();
    read.mStopMode = in.readInteger();
    read.mStopTotalSeconds = in.readFloat();
    read.mStopTotalUnits = in.readInteger();
    const int32_t stopHour = in.readInteger();
    const int32_t stopMinute = in.readInteger();
    read.mStopLevel = in.readFloat();
    read.mStopSeconds = in.readFloat();
    // A preset without pre-roll takes the default constructor's value.
    read.mPreRollSeconds = version == kPresetVersion ? in.readFloat() : AutoRecord().mPreRollSeconds;

    // Clock fields are checked here because they become dates only after isValid passes.
    if (startHour < 0 || startHour > 23 || startMinute < 0 || startMinute > 59) return refuse("the start time is out of range");
    if (stopHour < 0 || stopHour > 23 || stopMinute < 0 || stopMinute > 59) return refuse("the stop time is out of range");
    std::string reason;
    if (!read.isValid(&reason)) return refuse(reason);
    // Each clock time becomes its next occurrence relative to now.
    read.mStartDate = BigEndianInputStream::dateWithNextHour(startHour, startMinute, now);
    read.mStopDate = BigEndianInputStream::dateWithNextHour(stopHour, stopMinute, now);
    *this = read;
    return true;
}

std::shared_ptr<AutoRecord> AutoRecord::readPresetFile(const std::string& path, std::string* error)
{
    std::string reason;
    const auto data = PresetManager::readPresetFile(path, &reason);
    if (!data) {
        Log::format("Cannot read the preset %s: %s", path.c_str(), reason.c_str());
        if (error) *error = reason;
        return nullptr;
    }
    auto settings = std::make_shared<AutoRecord>();
    // A refused preset returns null with the reason already logged and stored by loadPresetData.
    if (!settings->loadPresetData(*data, error)) return nullptr;
    const size_t slash = path.find_last_of('/');
    // The preset name is the last path component: "/a/b/Night" gives "Night".
    settings->setPresetName(slash == std::string::npos ? path : path.substr(slash + 1));
    return settings;
}

bool AutoRecord::writePresetFile(const std::string& path, std::string* error) const
{
    std::string reason;
    // Settings that fail isValid are refused before the file is touched.
    if (!isValid(&reason)) {
        Log::format("The automated recording settings are not saved: %s", reason.c_str());
        if (error) *error = reason;
        return false;
    }
    if (!PresetManager::writePresetFile(path, presetData(), &reason)) {
        Log::format("Cannot write the preset %s: %s", path.c_str(), reason.c_str());
        if (error) *error = reason;
        return false;
    }
    return true;
}

std::shared_ptr<AutoRecord> AutoRecord::readPresetNamed(const std::string& name, std::string* error)
{
    if (!PresetManager::isPlainName(name)) {
        if (error) *error = "a preset name cannot contain '/'";
        return nullptr;
    }
    // The name is joined to the default presets path and this class's folder.
    return readPresetFile(PresetManager::defaultManager().defaultPresetsPath() + "/" + presetFolderName() + "/" + name,
                          error);
}

bool AutoRecord::writePresetNamed(const std::string& name, std::string* error) const
{
    if (!PresetManager::isPlainName(name)) {
        if (error) *error = "a preset name cannot contain '/'";
        return false;
    }
    // The folder path comes from PresetManager, which may create it; a failure stops before
    // writing.
    const auto folder = PresetManager::defaultManager().pathCreatingPresetFolderWithName(presetFolderName());
    if (!folder) {
        if (error) *error = "the presets folder cannot be made";
        return false;
    }
    return writePresetFile(*folder + "/" + name, error);
}

std::optional<std::time_t> AutoRecord::dateWithString(const std::string& text, std::time_t now)
{
    size_t at = 0;
    int hour = 0;
    int minute = 0;
    skipBlanks(text, at);
    // Minutes above 59 fail in both forms.
    if (!readClock(text, at, hour, minute) || minute > 59) return std::nullopt;
    skipBlanks(text, at);
    if (at < text.size()) {
        // Twelve-hour form: 1 to 12 and AM or PM.
        if (at + 2 > text.size() || hour < 1 || hour > 12) return std::nullopt;
        const char first = static_cast<char>(std::toupper(static_cast<unsigned char>(text[at])));
        const char second = static_cast<char>(std::toupper(static_cast<unsigned char>(text[at + 1])));
        if ((first != 'A' && first != 'P') || second != 'M') return std::nullopt;
        at += 2;
        skipBlanks(text, at);
        if (at != text.size()) return std::nullopt;
        // 12 AM becomes 0 and 12 PM stays 12: "7:30 pm" gives 19:30, "12:15 AM" gives 0:15.
        hour = hour % 12 + (first == 'P' ? 12 : 0);
    } else if (hour > 23) {
        return std::nullopt;
    }
    return BigEndianInputStream::dateWithNextHour(hour, minute, now);
}

std::string AutoRecord::twelveHourString(std::time_t date)
{
    int32_t hour = 0;
    int32_t minute = 0;
    localHourMinute(date, hour, minute);
    // Hours 0 and 12 show as 12: 0:05 gives "12:05 AM", 13:40 gives "01:40 PM".
    const int32_t shown = hour % 12 == 0 ? 12 : hour % 12;
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d %s", static_cast<int>(shown), static_cast<int>(minute),
                  hour < 12 ? "AM" : "PM");
    return text;
}

double AutoRecord::totalInUnits(double seconds, int32_t units, double sampleRate)
{
    // 5400 seconds are 1.5 hours, 90 minutes, or 259200000 samples at 48000 Hz; an unknown unit
    // leaves seconds unchanged.
    switch (units) {
    case kHours: return seconds / 3600.0;
    case kMinutes: return seconds / 60.0;
    case kSamples: return seconds * sampleRate;
    default: return seconds;
    }
}

double AutoRecord::secondsWithTotal(double total, int32_t units, double sampleRate)
{
    switch (units) {
    case kHours: return total * 3600.0;
    case kMinutes: return total * 60.0;
    // A sample total with no positive rate gives 0 seconds instead of dividing by zero.
    case kSamples: return sampleRate > 0.0 ? total / sampleRate : 0.0;
    default: return total;
    }
}

} // namespace aurovel
