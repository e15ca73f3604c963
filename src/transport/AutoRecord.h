#pragma once
// The settings of automated recording that a document keeps: when a recording
// starts (at once, at a clock time, or when the input rises above a level),
// whether it pauses during silences, and when it stops (when told, after a total
// length, at a clock time, or after a silence). Levels are in decibels, times in
// seconds; a level above 0.0 dB turns its condition off.
//
// Settings are kept as preset files of 64 big-endian bytes in the presets folder
// "Automated Recording" (see PresetManager):
//   0 "auto"  4 version 220  8 start mode  12 start hour, minute  20 start level
//   24 pause mode  28 pause level  32 pause seconds  36 stop mode
//   40 stop total seconds  44 stop total units  48 stop hour, minute
//   56 stop level  60 stop seconds
// Version 221 adds 64 pre-roll seconds (68 bytes); files of version 220 are
// still read, with the default pre-roll.
// Clock times are stored as hour and minute and read back as their next
// occurrence (BigEndianInputStream::dateWithNextHour).
#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace aurovel {

class AutoRecord {
public:
    enum StartMode : int32_t { kStartAtOnce = 0, kStartAtDate = 1, kStartOnLevel = 2 };
    enum PauseMode : int32_t { kNeverPause = 0, kPauseOnSilence = 1 };
    enum StopMode : int32_t { kStopWhenTold = 0, kStopAfterTotal = 1, kStopAtDate = 2, kStopOnSilence = 3 };
    enum TotalUnits : int32_t { kHours = 0, kMinutes = 1, kSeconds = 2, kSamples = 3 };

    static constexpr uint32_t kPresetSignature = 0x6175746F;   // "auto"
    static constexpr int32_t kPresetVersion = 221;
    static constexpr size_t kPresetSize = 68;
    static constexpr int32_t kPresetVersionWithoutPreRoll = 220;
    static constexpr size_t kPresetSizeWithoutPreRoll = 64;
    // The longest pre-roll.
    static constexpr double kMaximumPreRollSeconds = 60.0;
    // Longest delay or total a preset may hold: a year.
    static constexpr double kMaximumSeconds = 366.0 * 86400.0;

    // The settings of a new sheet: start at once (level -30 dB), never pause
    // (-24 dB, 3 s), stop when told (total one hour shown in minutes, -36 dB,
    // 8 s), start time `now`, stop time an hour later.
    explicit AutoRecord(std::time_t now = std::time(nullptr));

    int32_t startMode() const { return mStartMode; }
    void setStartMode(int32_t mode) { mStartMode = mode; }
    float startLevel() const { return mStartLevel; }
    void setStartLevel(float level) { mStartLevel = level; }
    // How much input from before the start level is reached a level-started
    // recording keeps, so that the attack of the first sound is not lost.
    float preRollSeconds() const { return mPreRollSeconds; }
    void setPreRollSeconds(float seconds) { mPreRollSeconds = seconds; }
    std::time_t startDate() const { return mStartDate; }
    void setStartDate(std::time_t date) { mStartDate = date; }
    int32_t pauseMode() const { return mPauseMode; }
    void setPauseMode(int32_t mode) { mPauseMode = mode; }
    float pauseLevel() const { return mPauseLevel; }
    void setPauseLevel(float level) { mPauseLevel = level; }
    float pauseSeconds() const { return mPauseSeconds; }
    void setPauseSeconds(float seconds) { mPauseSeconds = seconds; }
    int32_t stopMode() const { return mStopMode; }
    void setStopMode(int32_t mode) { mStopMode = mode; }
    float stopTotalSeconds() const { return mStopTotalSeconds; }
    void setStopTotalSeconds(float seconds) { mStopTotalSeconds = seconds; }
    int32_t stopTotalUnits() const { return mStopTotalUnits; }
    void setStopTotalUnits(int32_t units) { mStopTotalUnits = units; }
    std::time_t stopDate() const { return mStopDate; }
    void setStopDate(std::time_t date) { mStopDate = date; }
    float stopLevel() const { return mStopLevel; }
    void setStopLevel(float level) { mStopLevel = level; }
    float stopSeconds() const { return mStopSeconds; }
    void setStopSeconds(float seconds) { mStopSeconds = seconds; }
    // The file name of the preset the settings came from; empty for none.
    const std::string& presetName() const { return mPresetName; }
    void setPresetName(const std::string& name) { mPresetName = name; }

    // Whether every mode and unit is one of the numbers above and every level
    // and time is finite and in range; `error` names the first field that is not.
    bool isValid(std::string* error = nullptr) const;

    // ---- presets
    static const char* presetFolderName() { return "Automated Recording"; }
    // The 64-byte record of these settings.
    std::vector<uint8_t> presetData() const;
    // Takes the settings of a 64-byte record; the times become their next
    // occurrence after `now`. A record that is short, long, of another kind or
    // version, or holds a value out of range is refused (logged, with the reason
    // in `error`) and nothing changes.
    bool loadPresetData(const std::vector<uint8_t>& data, std::string* error = nullptr,
                        std::time_t now = std::time(nullptr));
    // The preset file `name` of the presets folder; created folders as needed on
    // writing. The name must be a plain file name. Reading sets presetName().
    static std::shared_ptr<AutoRecord> readPresetNamed(const std::string& name, std::string* error = nullptr);
    bool writePresetNamed(const std::string& name, std::string* error = nullptr) const;
    static std::shared_ptr<AutoRecord> readPresetFile(const std::string& path, std::string* error = nullptr);
    bool writePresetFile(const std::string& path, std::string* error = nullptr) const;

    // ---- clock times and totals as the settings sheet shows them
    // "hh:mm AM" (twelve-hour) or, when that fails, "HH:MM" (24-hour), read the
    // same in every locale, surrounding blanks allowed; the next occurrence of
    // that time after `now`. None for any other text.
    static std::optional<std::time_t> dateWithString(const std::string& text, std::time_t now = std::time(nullptr));
    // The twelve-hour form "hh:mm AM" of a date in local time.
    static std::string twelveHourString(std::time_t date);
    // A total in seconds shown in `units`, and back (samples at `sampleRate`).
    static double totalInUnits(double seconds, int32_t units, double sampleRate);
    static double secondsWithTotal(double total, int32_t units, double sampleRate);

private:
    int32_t mStartMode = kStartAtOnce;
    float mStartLevel = -30.0f;
    float mPreRollSeconds = 1.0f;
    std::time_t mStartDate = 0;
    int32_t mPauseMode = kNeverPause;
    float mPauseLevel = -24.0f;
    float mPauseSeconds = 3.0f;
    int32_t mStopMode = kStopWhenTold;
    float mStopTotalSeconds = 3600.0f;
    int32_t mStopTotalUnits = kMinutes;
    std::time_t mStopDate = 0;
    float mStopLevel = -36.0f;
    float mStopSeconds = 8.0f;
    std::string mPresetName;
};

} // namespace aurovel
