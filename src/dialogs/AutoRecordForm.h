#pragma once
// The automated-recording sheet's fields and what OK does with them, without the
// widgets. The fields show a document's AutoRecord settings (clock times as
// "hh:mm AM", the total in its unit); OK reads them back, refuses a field that
// does not hold a number in range or a clock time its mode needs (naming the
// field, with nothing changed), and then cancels the document's recording
// timers, schedules the start and stop times and gives the document the
// settings, which its next recording is set up with.
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>

namespace aurovel {

class AutoRecord;
class SoundDocumentTransport;

struct AutoRecordFields {
    int32_t startMode = 0;
    int32_t pauseMode = 0;
    int32_t stopMode = 0;
    int32_t stopTotalUnits = 1;
    std::string startTime, startLevel, preRoll;
    std::string pauseLevel, pauseSeconds;
    std::string stopTotal, stopTime, stopLevel, stopSeconds;
    std::string presetName;   // the preset the settings came from; empty for none
};

class AutoRecordForm {
public:
    enum Field {
        kNoField = 0, kStartTime, kStartLevel, kPreRoll, kPauseLevel, kPauseSeconds, kStopTotal, kStopTime, kStopLevel, kStopSeconds
    };
    // Levels accepted (dB; above 0 turns the condition off).
    static constexpr double kLowestLevel = -200.0;
    static constexpr double kHighestLevel = 200.0;

    // The settings a new sheet shows for a document: its own, or the defaults.
    static std::shared_ptr<AutoRecord> settingsForSheet(const std::shared_ptr<AutoRecord>& documentSettings,
                                                        std::time_t now = std::time(nullptr));
    static AutoRecordFields fieldsWithSettings(const AutoRecord& settings, double sampleRate);
    // The total's text when its unit changes: the same duration in the new unit
    // (the text unchanged when it is not a number).
    static std::string convertTotal(const std::string& total, int32_t fromUnits, int32_t toUnits, double sampleRate);

    struct Result {
        std::shared_ptr<AutoRecord> settings;   // null when a field is refused
        Field field = kNoField;                 // the refused field
        std::string message;                    // why, for the user
    };
    // Settings from the fields. Start and stop times that do not parse are
    // refused only when their mode needs them (else the old dates stay); a stop
    // time before the start time is moved a day later.
    static Result settingsWithFields(const AutoRecordFields& fields, const AutoRecord& previous, double sampleRate,
                                     std::time_t now = std::time(nullptr));
    // OK: settingsWithFields, and when they are good: cancels the transport's
    // recording timers, schedules the start (mode 1) and stop (mode 2) times and
    // hands it the settings. A refused field changes nothing.
    static Result complete(const AutoRecordFields& fields, const AutoRecord& previous, double sampleRate,
                           SoundDocumentTransport& transport, std::time_t now = std::time(nullptr));

    static const char* fieldName(Field field);
};

} // namespace aurovel
