/*
 * Implements the record command in two modes. Plain mode captures two input channels for a fixed
 * time with AudioRecordToDocument, polling it from the headless run loop. It then builds a
 * two-track SoundDocument from the left and right clips and writes it in the type named by OUT's
 * extension. --auto loads option values into an AutoRecord settings object, which may start from a
 * preset, and lets SoundDocumentTransport start, pause and stop recording into a document while
 * the run loop polls until the recorder goes away. Both modes check every option and the output
 * path before opening the back end. They then keep an InterruptGuard, so a signal ends capture but
 * what was captured is still saved, and reportSignalStop turns that into the signal's exit status.
 */
#include <cmath>
#include <cstdio>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>

#include "audio/AudioBackend.h"
#include "audio/AudioDevice.h"
#include "audio/AudioHardware.h"
#include "transport/AudioRecordAutomatic.h"
#include "transport/AudioRecordToDocument.h"
#include "transport/AutoRecord.h"
#include "cli/Arguments.h"
#include "cli/Commands.h"
#include "document/AudioTrack.h"
#include "document/MutableAudioClip.h"
#include "document/SoundDocument.h"
#include "foundation/FileIO.h"
#include "foundation/NotificationCenter.h"
#include "foundation/RunLoop.h"
#include "transport/SoundDocumentTransport.h"

namespace aurovel::cli {

static const char* kRecordHelp =
    "usage: aurovel-cli record OUT --duration S [--device ID] [--rate R] [--backend pulse|null]\n"
    "       aurovel-cli record OUT --auto [--start-level DB [--pre-roll S] | --start-at TIME]\n"
    "                          [--pause-silence S [--pause-level DB]]\n"
    "                          [--stop-silence S] [--silence-level DB] [--max-duration S]\n"
    "                          [--stop-at TIME] [--preset NAME] [--device ID] [--rate R] [--backend B]\n"
    "\n"
    "Records two channels of the input device for S seconds and saves them as a\n"
    "stereo sound file; the type follows the extension of OUT. \"Recording…\" on\n"
    "standard error says when the first samples have arrived. Ctrl-C, SIGTERM and\n"
    "SIGHUP stop early: what was recorded is saved, and the exit status is then the\n"
    "signal's (130, 143, 129). OUT is checked before anything is recorded.\n"
    "  --duration  seconds to record (required without --auto)\n"
    "  --device    the unique identifier of the input device (see 'aurovel-cli devices');\n"
    "              without it, the device the settings choose\n"
    "  --rate      the sample rate of the file, in hertz; by default the device's\n"
    "  --backend   use that audio back end instead of the one the settings choose\n"
    "\n"
    "Automated recording (--auto) starts, pauses and stops by itself:\n"
    "  --start-level DB    wait until the input peaks above DB decibels (e.g. -30)\n"
    "  --pre-roll S        with --start-level, keep S seconds of input from before the\n"
    "                      level was reached (default 1; 0 for none; at most 60)\n"
    "  --start-at TIME     wait until the clock time TIME (\"11:30 PM\" or \"23:30\")\n"
    "  --pause-silence S   leave out silences longer than S seconds (below --pause-level,\n"
    "                      default -24 dB); recording resumes when the input returns\n"
    "  --stop-silence S    stop after S seconds below --silence-level (default -36 dB)\n"
    "  --silence-level DB  the level under which the input counts as silence for\n"
    "                      --stop-silence (and for --pause-silence without --pause-level)\n"
    "  --max-duration S    stop once S seconds are recorded (--duration means the same)\n"
    "  --stop-at TIME      stop at the clock time TIME\n"
    "  --preset NAME       start from the settings of the automated-recording preset NAME\n"
    "                      (in the presets folder \"Automated Recording\"); options override it\n"
    "Without a stop condition it records until Ctrl-C. Nothing recorded is an error.\n"
    "A level above 0 dB turns its condition off.\n"
    "The channels recorded follow the settings audio.input.channel.left/right (1-based).\n";

namespace {
// The whole string must be a finite number above zero: "2" passes, while "0", "-1", "2s" and ""
// fail.
bool parsePositive(const std::string& text, double& value)
{
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return !text.empty() && end && *end == '\0' && std::isfinite(value) && value > 0.0;
}

// Like parsePositive but allows zero and negative values, as decibel levels need (for example
// "-30").
bool parseNumber(const std::string& text, double& value)
{
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return !text.empty() && end && *end == '\0' && std::isfinite(value);
}

std::string deviceLabel(const AudioDevice& device)
{
    // Prefers the device name, then its unique identifier, then a generic phrase.
    return device.name().value_or(device.uniqueIdentifier().value_or("the input device"));
}

// The line that says capture has begun: printed once the input device has delivered
// its first samples, so that the recording holds everything from this moment on.
void announceRecording(const std::string& deviceName)
{
    std::fprintf(stderr, "Recording… from %s\n", deviceName.c_str());
    std::fflush(stderr);
}

// After a signal stopped the recording: says so and what became of it; the signal's status.
int reportSignalStop(const InterruptGuard& interrupt, const std::string& path, int64_t frames, double rate)
{
    // Seconds saved are frames divided by the file's rate: 96000 frames at 48000 Hz print as 2.00
    // s.
    if (frames > 0)
        std::fprintf(stderr, "aurovel-cli record: %s; saved %.2f s to %s\n", interrupt.signalDescription(),
                     static_cast<double>(frames) / rate, path.c_str());
    else
        std::fprintf(stderr, "aurovel-cli record: %s; nothing was recorded, so %s was not written\n",
                     interrupt.signalDescription(), path.c_str());
    // Taken from the guard, for example 130 after Ctrl-C or 143 after SIGTERM, as the help text
    // lists.
    return interrupt.exitStatus();
}

// Declared ahead because runRecord dispatches to it and its definition comes later in the file.
int runAutoRecord(const Arguments& parsed, const std::string& path, const std::string& type, double rate);
} // namespace

int runRecord(const Args& args)
{
    Arguments parsed;
    std::string error;
    if (!parsed.parse(args, {"help", "auto"},
                      {"duration", "device", "rate", "backend", "start-level", "start-at", "pause-silence",
                       "pause-level", "stop-silence", "silence-level", "max-duration", "stop-at", "preset", "pre-roll"},
                      error))
        return usageError("record", error);
    if (parsed.has("help")) {
        std::fputs(kRecordHelp, stdout);
        return 0;
    }
    if (parsed.positional().size() != 1) return usageError("record", "expected one output file");
    const std::string path = parsed.positional()[0];
    double rate = 0.0;
    // Zero stands for "use the device's rate". An explicit --rate must lie between 1000 and 768000
    // Hz, so 500 is refused.
    if (auto text = parsed.option("rate"); text && (!parsePositive(*text, rate) || rate < 1000.0 || rate > 768000.0))
        return usageError("record", "--rate needs a sample rate between 1000 and 768000");
    // An empty type means no writable type matches the extension. The check comes before the
    // --auto dispatch so both modes share it.
    const std::string type = SoundDocument::typeForExtension(path);
    if (type.empty()) return usageError("record", "the extension of OUT names no writable type");
    if (parsed.has("auto")) return runAutoRecord(parsed, path, type, rate);
    // These options only make sense for automated recording and are refused in plain mode.
    for (const char* option : {"start-level", "start-at", "pause-silence", "pause-level", "stop-silence",
                               "silence-level", "max-duration", "stop-at", "preset", "pre-roll"}) {
        if (parsed.has(option)) return usageError("record", std::string("--") + option + " needs --auto");
    }
    double duration = 0.0;
    auto durationText = parsed.option("duration");
    // --duration is required in plain mode and must be above zero.
    if (!durationText || !parsePositive(*durationText, duration))
        return usageError("record", "--duration needs a time in seconds above 0");
    // Refused before anything is recorded, rather than after.
    if (std::string error; !checkOutputPath(path, &error)) return fileError(path, error);
    // From here on a signal stops the recording, which is then saved.
    InterruptGuard interrupt;

    auto* loop = dynamic_cast<HeadlessRunLoop*>(&RunLoop::main());
    if (!loop) return fileError(path, "no run loop");

    int backendStatus = 0;
    std::unique_ptr<AudioBackend> backend = backendForCommand("record", parsed, backendStatus);
    if (!backend) return backendStatus;

    std::shared_ptr<MutableAudioClip> left;
    std::shared_ptr<MutableAudioClip> right;
    int status = 0;
    {
        AudioHardware hardware(std::move(backend));
        std::shared_ptr<AudioDevice> device;
        if (auto uid = parsed.option("device")) {
            device = hardware.deviceForUniqueIdentifier(*uid);
            // The device must exist and have input streams.
            if (!device || !device->hasStreams(AudioDevice::kInputSide)) return fileError(*uid, "no such input device");
        } else {
            device = hardware.inputDevice();
            if (!device) return fileError("record", "no input device");
        }
        // !(x > 0) also catches a NaN rate.
        const double deviceRate = device->nominalSampleRate(AudioDevice::kInputSide);
        if (!(deviceRate > 0.0)) return fileError("record", "the input device gives no sample rate");
        // Without --rate the file takes the device's rate.
        if (rate == 0.0) rate = deviceRate;

        auto recording = AudioRecordToDocument::initWithDevice(device, rate);
        if (!recording) return fileError(path, "the recording could not be prepared");
        // The limit is counted at the device's rate: 10 s on a 48 kHz device gives 480000 frames.
        recording->setFrameLimit(std::llround(duration * deviceRate));

        bool deviceGone = false;
        const uint32_t deviceID = device->deviceID();
        int token = 0;
        auto deviceCheck = [&](const Notification&) {
            // Only sets a flag; the run-loop predicate ends the wait.
            if (!hardware.findDeviceForID(deviceID)) deviceGone = true;
        };
        NotificationCenter& center = NotificationCenter::defaultCenter();
        center.addObserver(&token, "audioHardwareDidChange", nullptr, deviceCheck);
        center.addObserver(&token, "audioInputDeviceDidChange", nullptr, deviceCheck);

        // A signal that arrived during device setup skips recording. The clips are still collected
        // below, and zero frames then leads to reportSignalStop.
        if (interrupt.interrupted()) {
            // Stopped while the device was being prepared: nothing to record.
        } else if (!recording->start()) {
            status = fileError(path, "the recording could not start");
        } else {
            bool announced = false;
            // Bounded: the duration plus a generous allowance for a device that stalls.
            loop->runUntil(
                [&] {
                    // Announced from inside the predicate, the first time a check finds captured
                    // frames.
                    if (!announced && recording->numFramesCaptured() > 0) {
                        announceRecording(deviceLabel(*device));
                        announced = true;
                    }
                    return recording->frameLimitReached() || interrupt.interrupted() || deviceGone;
                },
                duration + 30.0);
            // Reached when the wait ended because the device went away or the allowance ran out.
            // status stays 0 and whatever was captured is still saved.
            if (!recording->frameLimitReached() && !interrupt.interrupted())
                std::fprintf(stderr, "aurovel-cli record: the input device stopped delivering samples\n");
        }
        recording->stop();   // returns once every recorded frame is in the clips
        // The observers are removed only after stop, so a device change during stopping still sets
        // the flag.
        center.removeObserver(&token);
        // The clips are taken before the recorder is released, and the shared pointers keep them
        // alive past the hardware's scope.
        left = recording->leftClip();
        right = recording->rightClip();
        recording.reset();
        device.reset();
        loop->processPending();
    }
    // Nonzero only when recording failed to start; the early returns inside the block leave by
    // themselves.
    if (status != 0) return status;
    // The guard stays until the end: a second signal does not cut the save short.
    const int signalStatus = interrupt.exitStatus();
    // The left clip's length stands for the recording's length.
    const int64_t frames = left->numFrames();
    if (frames == 0) {
        // A signal with nothing captured exits with the signal's status; otherwise an empty
        // recording is an error.
        if (signalStatus != 0) return reportSignalStop(interrupt, path, 0, rate);
        return fileError(path, "nothing was recorded");
    }

    SoundDocument document;
    auto tracks = std::make_shared<TrackList>();
    // One track per clip. An empty clip still gets its track, so the document keeps two channels.
    for (const auto& clip : {left, right}) {
        auto track = AudioTrack::track();
        if (clip->numFrames() > 0) track->addClip(clip);
        tracks->push_back(track);
    }
    document.setTracks(tracks);
    // The rate is set only when it differs, for example --rate 44100 recorded from a 48 kHz
    // device.
    if (document.sampleRate() != rate) document.setSampleRate(rate);
    document.updateTrackPanning();
    if (!document.writeToFile(path, type, &error)) status = fileError(path, error);
    document.stopCaches();
    // Only a successful save is reported as a signal stop; a failed save keeps its error status.
    if (status == 0 && signalStatus != 0) return reportSignalStop(interrupt, path, frames, rate);
    return status;
}


namespace {

// Settings start from a preset or from AutoRecord's defaults, and each given option overrides one
// value. Start, pause and stop modes change only when their option is present.
int runAutoRecord(const Arguments& parsed, const std::string& path, const std::string& type, double rate)
{
    std::string error;
    std::shared_ptr<AutoRecord> settings;
    if (auto name = parsed.option("preset")) {
        settings = AutoRecord::readPresetNamed(*name, &error);
        if (!settings) return fileError(*name, error);
    } else {
        settings = std::make_shared<AutoRecord>();
    }

    // Options, each checked before anything is opened.
    auto level = [&](const char* option, float& value) {
        auto text = parsed.option(option);
        if (!text) return true;
        double v = 0.0;
        if (!parseNumber(*text, v) || std::fabs(v) > 1000.0) return false;
        value = static_cast<float>(v);
        return true;
    };
    // An absent option leaves value at its prior value (0 here). A present one must be above zero
    // and at most kMaximumSeconds.
    auto seconds = [&](const char* option, double& value) {
        auto text = parsed.option(option);
        return !text || (parsePositive(*text, value) && value <= AutoRecord::kMaximumSeconds);
    };
    // The value is written only when dateWithString parses the text. A failed parse leaves value
    // unchanged and returns false.
    auto clock = [&](const char* option, std::time_t& value) {
        auto text = parsed.option(option);
        if (!text) return true;
        auto date = AutoRecord::dateWithString(*text);
        if (date) value = *date;
        return date.has_value();
    };
    float startLevel = settings->startLevel();
    float pauseLevel = settings->pauseLevel();
    float silenceLevel = settings->stopLevel();
    double pauseSeconds = 0.0;
    double stopSeconds = 0.0;
    double maxDuration = 0.0;
    std::time_t startAt = 0;
    std::time_t stopAt = 0;
    if (!level("start-level", startLevel)) return usageError("record", "--start-level needs a level in decibels");
    if (!level("silence-level", silenceLevel)) return usageError("record", "--silence-level needs a level in decibels");
    // Runs before --pause-level is read, so an explicit --pause-level still wins. Otherwise
    // --silence-level -40 alone also makes the pause level -40, and with neither option the
    // preset's pause level stays.
    if (!parsed.has("pause-level")) pauseLevel = parsed.has("silence-level") ? silenceLevel : pauseLevel;
    if (!level("pause-level", pauseLevel)) return usageError("record", "--pause-level needs a level in decibels");
    if (!seconds("pause-silence", pauseSeconds)) return usageError("record", "--pause-silence needs a time in seconds above 0");
    if (!seconds("stop-silence", stopSeconds)) return usageError("record", "--stop-silence needs a time in seconds above 0");
    // Both options fill maxDuration. When both are given, --duration is parsed second and its
    // value is kept.
    if (!seconds("max-duration", maxDuration) || !seconds("duration", maxDuration))
        return usageError("record", "--max-duration needs a time in seconds above 0");
    if (!clock("start-at", startAt)) return usageError("record", "--start-at needs a clock time such as 11:30 PM or 23:30");
    if (!clock("stop-at", stopAt)) return usageError("record", "--stop-at needs a clock time such as 11:30 PM or 23:30");
    // Only one start condition can be in force.
    if (parsed.has("start-level") && parsed.has("start-at"))
        return usageError("record", "--start-level and --start-at cannot be combined");
    // The pre-roll defaults to the preset's value and must lie between 0 and
    // kMaximumPreRollSeconds.
    double preRoll = settings->preRollSeconds();
    if (auto text = parsed.option("pre-roll")) {
        if (!parseNumber(*text, preRoll) || preRoll < 0.0 || preRoll > AutoRecord::kMaximumPreRollSeconds)
            return usageError("record", "--pre-roll needs a time in seconds from 0 to 60");
        // Pre-roll is allowed when the start is level-based, either from the preset or from
        // --start-level.
        if (settings->startMode() != AutoRecord::kStartOnLevel && !parsed.has("start-level"))
            return usageError("record", "--pre-roll needs --start-level");
    }
    if (parsed.has("pause-level") && !parsed.has("pause-silence"))
        return usageError("record", "--pause-level needs --pause-silence");

    // With neither option, the preset's start mode and values stay as they are.
    if (parsed.has("start-level")) {
        settings->setStartMode(AutoRecord::kStartOnLevel);
        settings->setStartLevel(startLevel);
    } else if (parsed.has("start-at")) {
        settings->setStartMode(AutoRecord::kStartAtDate);
        settings->setStartDate(startAt);
    }
    if (parsed.has("pause-silence")) {
        settings->setPauseMode(AutoRecord::kPauseOnSilence);
        settings->setPauseLevel(pauseLevel);
        settings->setPauseSeconds(static_cast<float>(pauseSeconds));
    }
    // Only one stop mode is set, in this priority: silence, then a total length, then a clock
    // time. A length given with --stop-silence is applied later as a frame limit in the wait loop.
    if (parsed.has("stop-silence")) {
        settings->setStopMode(AutoRecord::kStopOnSilence);
        settings->setStopLevel(silenceLevel);
        settings->setStopSeconds(static_cast<float>(stopSeconds));
    } else if (maxDuration > 0.0) {
        settings->setStopMode(AutoRecord::kStopAfterTotal);
        settings->setStopTotalSeconds(static_cast<float>(maxDuration));
        settings->setStopTotalUnits(AutoRecord::kSeconds);
    } else if (parsed.has("stop-at")) {
        settings->setStopMode(AutoRecord::kStopAtDate);
        settings->setStopDate(stopAt);
    }
    settings->setPreRollSeconds(static_cast<float>(preRoll));
    // The settings' own check supplies the usage message.
    if (!settings->isValid(&error)) return usageError("record", error);
    // A stop time before the start time is meant for the next day.
    if (settings->startMode() == AutoRecord::kStartAtDate && settings->stopMode() == AutoRecord::kStopAtDate &&
        settings->stopDate() < settings->startDate())
        settings->setStopDate(settings->stopDate() + 86400);

    // Refused before anything is recorded, rather than after.
    if (std::string error; !checkOutputPath(path, &error)) return fileError(path, error);
    // From here on a signal stops the recording, which is then saved.
    InterruptGuard interrupt;

    auto* loop = dynamic_cast<HeadlessRunLoop*>(&RunLoop::main());
    if (!loop) return fileError(path, "no run loop");
    int backendStatus = 0;
    std::unique_ptr<AudioBackend> backend = backendForCommand("record", parsed, backendStatus);
    if (!backend) return backendStatus;

    int status = 0;
    AudioHardware hardware(std::move(backend));
    // The chosen device is set on the hardware, because recording goes through the transport,
    // which is given only the hardware.
    if (auto uid = parsed.option("device")) {
        std::shared_ptr<AudioDevice> device = hardware.deviceForUniqueIdentifier(*uid);
        if (!device || !device->hasStreams(AudioDevice::kInputSide)) return fileError(*uid, "no such input device");
        hardware.setInputDevice(device);
    }
    std::shared_ptr<AudioDevice> device = hardware.inputDevice();
    if (!device) return fileError("record", "no input device");
    const double deviceRate = device->nominalSampleRate(AudioDevice::kInputSide);
    if (!(deviceRate > 0.0)) return fileError("record", "the input device gives no sample rate");
    const std::string deviceName = deviceLabel(*device);
    // Only the name is kept, for the announcement; the device pointer is released.
    device.reset();
    if (rate == 0.0) rate = deviceRate;

    {
        SoundDocument document;
        // The transport must have the hardware before any recording call below.
        SoundDocumentTransport::of(document).setAudioHardware(&hardware);
        if (document.sampleRate() != rate) document.setSampleRate(rate);
        document.undoManager().removeAllActions();
        SoundDocumentTransport::of(document).setAutoRecord(settings);

        bool started = false;
        // With a start time, the transport is only scheduled, and that counts as success.
        // Otherwise recordFrom starts now, and success means a recorder exists.
        auto startRecording = [&] {
            if (settings->startMode() == AutoRecord::kStartAtDate) {
                SoundDocumentTransport::of(document).setStartRecordingDate(std::chrono::system_clock::from_time_t(settings->startDate()));
                return true;
            }
            SoundDocumentTransport::of(document).recordFrom(0.0, 0.0, 0);
            return SoundDocumentTransport::of(document).recorder() != nullptr;
        };
        if (interrupt.interrupted()) {
            // Stopped while the device was being prepared: nothing to record.
        } else if (!startRecording()) {
            status = fileError(path, "the recording could not start");
        } else {
            // The stop time is handed to the transport only when --stop-at was given on the
            // command line.
            if (parsed.has("stop-at"))
                SoundDocumentTransport::of(document).setStopRecordingDate(std::chrono::system_clock::from_time_t(settings->stopDate()));
            bool limited = false;
            bool announced = false;
            // Waits for the start time, then until the recording ends by itself or
            // by the stop time, or Ctrl-C.
            loop->runUntil(
                [&] {
                    // A recorder means capture is under way; started stays true once one has been
                    // seen.
                    if (auto recorder = SoundDocumentTransport::of(document).recorder()) {
                        started = true;
                        if (!announced && recorder->numFramesCaptured() > 0) {
                            announceRecording(deviceName);
                            announced = true;
                        }
                        // A length limit besides a silence stop.
                        if (!limited && maxDuration > 0.0 && settings->stopMode() == AutoRecord::kStopOnSilence) {
                            // Truncated to whole frames, 90 s at 44100 Hz gives 3969000. It is set
                            // only once per run.
                            recorder->setNumFramesRecordedLimit(static_cast<int64_t>(maxDuration * rate));
                            limited = true;
                        }
                    }
                    // While a scheduled start is pending and nothing has started, a missing
                    // recorder does not end the wait. Otherwise the wait ends on a signal or when
                    // the recorder is gone.
                    const bool waiting = !started && SoundDocumentTransport::of(document).startRecordingTimer() != 0;
                    return interrupt.interrupted() || (!waiting && !SoundDocumentTransport::of(document).recorder());
                },
                1.0e9);
            // Cleared so that a start or stop time still pending cannot fire during teardown.
            SoundDocumentTransport::of(document).invalidateRecordingTimers();
            SoundDocumentTransport::of(document).stopSound();   // returns once the recorded frames are in the tracks
        }
        loop->processPending();
        const int64_t frames = document.numFrames();
        // With no frames, a signal is reported with its status; otherwise nothing recorded is an
        // error. With frames, the document is written and a signal is reported only after a
        // successful write.
        if (status == 0 && frames == 0 && interrupt.interrupted()) {
            status = reportSignalStop(interrupt, path, 0, rate);
        } else if (status == 0 && frames == 0) {
            // started shows that a recorder ran yet captured nothing. Without it, recording never
            // began, for example because the start time never arrived.
            status = fileError(path, started ? "nothing was recorded (the start level was never reached)"
                                             : "nothing was recorded");
        } else if (status == 0) {
            if (!document.writeToFile(path, type, &error)) status = fileError(path, error);
            else if (interrupt.interrupted()) status = reportSignalStop(interrupt, path, frames, rate);
        }
        document.stopCaches();
    }
    // Runs after the document is destroyed, while the hardware is still alive.
    loop->processPending();
    return status;
}

} // namespace

} // namespace aurovel::cli
