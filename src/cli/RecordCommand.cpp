#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "audio/AudioBackend.h"
#include "audio/AudioDevice.h"
#include "audio/AudioHardware.h"
#include "audio/AudioRecordToDocument.h"
#include "cli/Arguments.h"
#include "cli/Commands.h"
#include "document/AudioTrack.h"
#include "document/MutableAudioClip.h"
#include "document/SoundDocument.h"
#include "foundation/NotificationCenter.h"
#include "foundation/RunLoop.h"

namespace aurovel::cli {

static const char* kRecordHelp =
    "usage: aurovel-cli record OUT --duration S [--device ID] [--rate R] [--backend pulse|null]\n"
    "\n"
    "Records two channels of the input device for S seconds and saves them as a\n"
    "stereo sound file; the type follows the extension of OUT. Ctrl-C stops early.\n"
    "  --duration  seconds to record (required)\n"
    "  --device    the unique identifier of the input device (see 'aurovel-cli devices');\n"
    "              without it, the device the settings choose\n"
    "  --rate      the sample rate of the file, in hertz; by default the device's\n"
    "  --backend   use that audio back end instead of the one the settings choose\n"
    "The channels recorded follow the settings audio.input.channel.left/right (1-based).\n";

namespace {
volatile std::sig_atomic_t gRecordInterrupted = 0;
extern "C" void onRecordInterrupt(int)
{
    gRecordInterrupted = 1;
}

bool parsePositive(const std::string& text, double& value)
{
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return !text.empty() && end && *end == '\0' && std::isfinite(value) && value > 0.0;
}
} // namespace

int runRecord(const Args& args)
{
    Arguments parsed;
    std::string error;
    if (!parsed.parse(args, {"help"}, {"duration", "device", "rate", "backend"}, error))
        return usageError("record", error);
    if (parsed.has("help")) {
        std::fputs(kRecordHelp, stdout);
        return 0;
    }
    if (parsed.positional().size() != 1) return usageError("record", "expected one output file");
    const std::string path = parsed.positional()[0];
    double duration = 0.0;
    auto durationText = parsed.option("duration");
    if (!durationText || !parsePositive(*durationText, duration))
        return usageError("record", "--duration needs a time in seconds above 0");
    double rate = 0.0;
    if (auto text = parsed.option("rate"); text && (!parsePositive(*text, rate) || rate < 1000.0 || rate > 768000.0))
        return usageError("record", "--rate needs a sample rate between 1000 and 768000");
    const std::string type = SoundDocument::typeForExtension(path);
    if (type.empty()) return usageError("record", "the extension of OUT names no writable type");

    auto* loop = dynamic_cast<HeadlessRunLoop*>(&RunLoop::main());
    if (!loop) return fileError(path, "no run loop");

    std::unique_ptr<AudioBackend> backend;
    if (auto name = parsed.option("backend")) {
        backend = AudioBackend::backendNamed(*name);
        if (!backend) return usageError("record", "unknown back end '" + *name + "' (pulse or null)");
        if (!backend->isAvailable()) return fileError(*name, "no sound server could be reached");
    } else {
        backend = AudioBackend::create();
    }

    std::shared_ptr<MutableAudioClip> left;
    std::shared_ptr<MutableAudioClip> right;
    int status = 0;
    {
        AudioHardware hardware(std::move(backend));
        std::shared_ptr<AudioDevice> device;
        if (auto uid = parsed.option("device")) {
            device = hardware.deviceForUniqueIdentifier(*uid);
            if (!device || !device->hasStreams(AudioDevice::kInputSide)) return fileError(*uid, "no such input device");
        } else {
            device = hardware.inputDevice();
            if (!device) return fileError("record", "no input device");
        }
        const double deviceRate = device->nominalSampleRate(AudioDevice::kInputSide);
        if (!(deviceRate > 0.0)) return fileError("record", "the input device gives no sample rate");
        if (rate == 0.0) rate = deviceRate;

        auto recording = AudioRecordToDocument::initWithDevice(device, rate);
        if (!recording) return fileError(path, "the recording could not be prepared");
        recording->setFrameLimit(std::llround(duration * deviceRate));

        bool deviceGone = false;
        const uint32_t deviceID = device->deviceID();
        int token = 0;
        auto deviceCheck = [&](const Notification&) {
            if (!hardware.findDeviceForID(deviceID)) deviceGone = true;
        };
        NotificationCenter& center = NotificationCenter::defaultCenter();
        center.addObserver(&token, "audioHardwareDidChange", nullptr, deviceCheck);
        center.addObserver(&token, "audioInputDeviceDidChange", nullptr, deviceCheck);

        gRecordInterrupted = 0;
        auto previous = std::signal(SIGINT, onRecordInterrupt);
        if (!recording->start()) {
            status = fileError(path, "the recording could not start");
        } else {
            // Bounded: the duration plus a generous allowance for a device that stalls.
            loop->runUntil([&] { return recording->frameLimitReached() || gRecordInterrupted != 0 || deviceGone; },
                           duration + 30.0);
            if (!recording->frameLimitReached() && gRecordInterrupted == 0)
                std::fprintf(stderr, "aurovel-cli record: the input device stopped delivering samples\n");
        }
        recording->stop();   // returns once every recorded frame is in the clips
        std::signal(SIGINT, previous);
        center.removeObserver(&token);
        left = recording->leftClip();
        right = recording->rightClip();
        recording.reset();
        device.reset();
        loop->processPending();
    }
    if (status != 0) return status;

    SoundDocument document;
    auto tracks = std::make_shared<TrackList>();
    for (const auto& clip : {left, right}) {
        auto track = AudioTrack::track();
        if (clip->numFrames() > 0) track->addClip(clip);
        tracks->push_back(track);
    }
    document.setTracks(tracks);
    if (document.sampleRate() != rate) document.setSampleRate(rate);
    document.updateTrackPanning();
    if (!document.writeToFile(path, type, &error)) status = fileError(path, error);
    document.stopCaches();
    return status;
}

} // namespace aurovel::cli
