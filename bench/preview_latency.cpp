// Preview latency: how long after a setting changes in an effect's dialog the
// changed sound reaches the output. An Amplify preview of a steady tone plays on
// a null output device at -40 dB; the gain goes to -6 dB and the clock runs until
// the device's output first carries the louder level. Repeated on a fresh device
// each time; prints each latency and their median, and the device's cycle and
// the preview's read-ahead for scale.
//
// Usage: preview_latency [runs]   (default 7)
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "audio/AudioDevice.h"
#include "audio/AudioHardware.h"
#include "audio/NullAudioBackend.h"
#include "datasource/BufferedSource.h"
#include "datasource/DocumentSource.h"
#include "document/AudioTrack.h"
#include "document/MutableDataAudioClip.h"
#include "document/SoundDocument.h"
#include "filters/AmplifyVolume.h"
#include "foundation/RunLoop.h"
#include "values/SoundSelection.h"

using namespace aurovel;

namespace {

constexpr double kRate = 44100.0;
constexpr float kTone = 0.5f;

std::shared_ptr<SoundDocument> steadyTone(double seconds)
{
    auto document = std::make_shared<SoundDocument>();
    auto tracks = std::make_shared<TrackList>();
    for (int t = 0; t < 2; ++t) {
        auto clip = std::make_shared<MutableDataAudioClip>();
        const auto frames = static_cast<int64_t>(kRate * seconds);
        for (int64_t i = 0; i < frames; ++i)
            clip->appendFloat(kTone * static_cast<float>(std::sin(2.0 * M_PI * 441.0 * static_cast<double>(i) / kRate)));
        auto track = AudioTrack::track();
        track->addClip(clip);
        tracks->push_back(track);
    }
    document->setTracks(tracks);
    document->setSampleRate(kRate);
    document->undoManager().removeAllActions();
    return document;
}

} // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::atoi(argv[1]) : 7;
    auto* loop = dynamic_cast<HeadlessRunLoop*>(&RunLoop::main());
    if (!loop || runs < 1) return 2;
    auto document = steadyTone(30.0);
    auto backend = NullAudioBackend::withStandardDevices();
    NullAudioBackend* null = backend.get();
    AudioHardware hardware(std::move(backend));

    std::vector<double> latencies;
    uint32_t cycleFrames = 0;
    for (int run = 0; run < runs; ++run) {
        const uint32_t id = null->addDevice({.uniqueIdentifier = "null:latency-" + std::to_string(run),
                                             .name = "Latency " + std::to_string(run), .side = 0});
        std::shared_ptr<AudioDevice> device;
        loop->runUntil([&] { return (device = hardware.findDeviceForID(id)) != nullptr; }, 10.0);
        if (!device) return 1;
        cycleFrames = device->bufferFrameSizeChannel(0, AudioDevice::kOutputSide);

        AmplifyVolume amplify;
        amplify.setSource(std::make_shared<DocumentSource>(document, SoundSelection{0.0, 30.0, 0, 2}));
        amplify.setDecibels(-40.0);
        if (!amplify.startPreview(device)) return 1;
        // Let the preview fill its buffers and play for a while at the low level.
        loop->runUntil([&] { return null->framesProcessed(id) > static_cast<uint64_t>(kRate); }, 10.0);
        const float quiet = null->outputPeak(id);

        const auto changed = std::chrono::steady_clock::now();
        amplify.setDecibels(-6.0);
        const float loud = kTone * static_cast<float>(std::pow(10.0, -6.0 / 20.0)) * 0.9f;
        // Polled every millisecond: the output is written on the device's own thread.
        auto elapsed = [&] { return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - changed).count(); };
        while (!(null->outputPeak(id) > loud) && elapsed() < 10000.0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const double ms = elapsed();
        amplify.stopPreview();
        null->removeDevice(id);
        if (!(null->outputPeak(id) > loud) && ms > 9000.0) return 1;
        std::printf("run %d: %.1f ms (level before the change %.4f)\n", run + 1, ms, quiet);
        latencies.push_back(ms);
    }
    std::sort(latencies.begin(), latencies.end());
    std::printf("preview control-to-sound latency: median %.1f ms, max %.1f ms over %d runs "
                "(device cycle %u frames = %.1f ms)\n",
                latencies[latencies.size() / 2], latencies.back(), runs, cycleFrames,
                1000.0 * cycleFrames / kRate);
    return 0;
}
