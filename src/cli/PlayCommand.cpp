/*
 * Implements the play command: it picks an audio back end and an output device, then plays all or
 * part of a document through AudioPlayFromFile. The headless run loop turns until the player
 * reports that it stopped. Observers registered under a local token set the flags the loop reads:
 * a playback-stopped notification from this player, and hardware or output-device changes that may
 * mean the device vanished. Ctrl-C is noticed through an InterruptGuard and answered by stopping
 * the player. Teardown inside the hardware's scope releases the guard, the observers, the player
 * and the device in that order, then drains pending run-loop work.
 */
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "audio/AudioBackend.h"
#include "audio/AudioDevice.h"
#include "audio/AudioHardware.h"
#include "transport/AudioPlayFromFile.h"
#include "cli/Arguments.h"
#include "cli/Commands.h"
#include "document/SoundDocument.h"
#include "foundation/NotificationCenter.h"
#include "foundation/RunLoop.h"
#include "values/SoundSelection.h"

namespace aurovel::cli {

static const char* kPlayHelp =
    "usage: aurovel-cli play FILE [--start S] [--end S] [--loop] [--device ID] [--backend pulse|null]\n"
    "\n"
    "Plays a sound file (or the part between --start and --end, in seconds) on the\n"
    "output device and returns when it has been played. Ctrl-C stops it.\n"
    "  --loop      play the range over and over until Ctrl-C\n"
    "  --device    the unique identifier of the output device (see 'aurovel-cli devices');\n"
    "              without it, the device the settings choose\n"
    "  --backend   use that audio back end instead of the one the settings choose\n"
    "Exit status 1 when the file cannot be opened or the device cannot play.\n";

namespace {
// As strtod reads it (blanks before the number and hexadecimal allowed).
bool parsePlaySeconds(const std::string& text, double& value)
{
    // strtod must use up the whole string: "1.5" passes, while "1.5s" and "" fail. isfinite
    // rejects "inf" and "nan", and negative times are refused.
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return end && *end == '\0' && !text.empty() && std::isfinite(value) && value >= 0.0;
}
} // namespace

int runPlay(const Args& args)
{
    Arguments parsed;
    std::string error;
    if (!parsed.parse(args, {"loop", "help"}, {"start", "end", "device", "backend", "assume"}, error))
        return usageError("play", error);
    if (parsed.has("help")) {
        std::fputs(kPlayHelp, stdout);
        std::fputs(kAssumeHelp, stdout);
        return 0;
    }
    if (parsed.positional().size() != 1) return usageError("play", "expected one sound file");
    const std::string path = parsed.positional()[0];

    double start = 0.0;
    // -1 means "no --end" and is replaced by the sound's length once the document is read.
    double end = -1.0;
    if (auto text = parsed.option("start"); text && !parsePlaySeconds(*text, start))
        return usageError("play", "--start needs a time in seconds");
    if (auto text = parsed.option("end"); text && !parsePlaySeconds(*text, end))
        return usageError("play", "--end needs a time in seconds");

    // Playback is driven by polling this loop, so a main run loop of any other kind ends the
    // command.
    auto* loop = dynamic_cast<HeadlessRunLoop*>(&RunLoop::main());
    if (!loop) return fileError(path, "no run loop");

    int backendStatus = 0;
    std::unique_ptr<AudioBackend> backend = backendForCommand("play", parsed, backendStatus);
    if (!backend) return backendStatus;

    auto document = std::make_shared<SoundDocument>();
    if (int status = readDocument(*document, path, parsed, "play")) return status;
    // A missing --end, or one past the sound, becomes the sound's end: --end 90 on a 60 s file
    // plays to 60.
    if (end < 0.0 || end > document->totalTime()) end = document->totalTime();
    // Also catches an empty file (0 >= 0) and a --start at or past the end of the sound.
    if (start >= end) return usageError("play", "--start must lie before --end and the end of the file");

    int status = 0;
    {
        // The hardware lives only in this block, so it is destroyed before stopCaches and before
        // the exit status is returned.
        AudioHardware hardware(std::move(backend));
        std::shared_ptr<AudioDevice> device;
        if (auto uid = parsed.option("device")) {
            device = hardware.deviceForUniqueIdentifier(*uid);
            if (!device || !device->hasStreams(AudioDevice::kOutputSide))
                return fileError(*uid, "no such output device");
        } else {
            device = hardware.outputDevice();
            if (!device) return fileError("play", "no output device");
        }

        auto player = AudioPlayFromFile::initWithDocument(document, device);
        // A null player is reported as the device giving no sample rate.
        if (!player) return fileError(path, "the output device gives no sample rate");

        bool stopped = false;
        bool deviceGone = false;
        const uint32_t deviceID = device->deviceID();
        // The token's address is the key under which all three observers are later removed in one
        // call.
        int token = 0;
        NotificationCenter& center = NotificationCenter::defaultCenter();
        // Only notifications from this player as the sender count; the flag ends both the inner
        // and the outer wait.
        center.addObserver(&token, "playbackDidStop", player.get(), [&](const Notification&) { stopped = true; });
        auto deviceCheck = [&](const Notification&) {
            // Runs on any hardware or output-device change. It stops playback only when the device
            // ID can no longer be found and the player is still playing.
            if (!hardware.findDeviceForID(deviceID) && player->isPlaying()) {
                deviceGone = true;
                player->stop();
            }
        };
        center.addObserver(&token, "audioHardwareDidChange", nullptr, deviceCheck);
        center.addObserver(&token, "audioOutputDeviceDidChange", nullptr, deviceCheck);

        // Held through a pointer so the guard can be ended at a chosen point, before the observers
        // are removed.
        auto interrupt = std::make_unique<InterruptGuard>();
        SoundSelection selection{start, end, 0, static_cast<int32_t>(document->countOfTracks())};
        if (!player->playSelection(selection, start, parsed.has("loop"))) {
            status = fileError(path, "playback could not start");
        } else {
            // runUntil returns after at most an hour. The outer loop re-enters it, so long or
            // looped playback goes on until stopped is set.
            while (!stopped) {
                loop->runUntil([&] { return stopped || interrupt->interrupted(); }, 3600.0);
                // An interrupt only asks the player to stop; the loop keeps turning until
                // playbackDidStop sets stopped.
                if (interrupt->interrupted() && !stopped) player->stop();
            }
        }
        interrupt.reset();
        center.removeObserver(&token);
        // Reached on every path out of the block, including a failed playSelection.
        player->stop();
        // A vanished device overrides the status of an otherwise normal end.
        if (deviceGone) status = fileError(device->uniqueIdentifier().value_or("device"), "the output device went away");
        player.reset();
        device.reset();
        // Lets the devices release what the cycles may still have held.
        loop->processPending();
    }
    // Called after the hardware block has closed.
    document->stopCaches();
    return status;
}

} // namespace aurovel::cli
