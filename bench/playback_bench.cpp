// Playback cost: a 16-track document at 48000 Hz played through the whole chain
// (document source, rate conversion to 44100 Hz, mixer, buffered source) into a
// null output device for a few seconds of real time. Prints the process CPU time
// per second of audio played, the output latency (one device cycle) and the
// read-ahead the buffered source holds.
//
// Usage: playback_bench [seconds]   (default 5)
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "audio/AudioDevice.h"
#include "audio/AudioHardware.h"
#include "transport/AudioPlayFromFile.h"
#include "datasource/BufferedSource.h"
#include "document/AudioTrack.h"
#include "document/MutableDataAudioClip.h"
#include "document/SoundDocument.h"
#include "values/SoundSelection.h"
#include "foundation/RunLoop.h"
#include "audio/NullAudioBackend.h"

using namespace aurovel;

namespace {

double processSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

std::shared_ptr<SoundDocument> sixteenTracks(double rate, int64_t frames)
{
    auto document = std::make_shared<SoundDocument>();
    auto tracks = std::make_shared<TrackList>();
    for (int t = 0; t < 16; ++t) {
        auto clip = std::make_shared<MutableDataAudioClip>();
        for (int64_t i = 0; i < frames; ++i) clip->appendFloat(0.05f * static_cast<float>((i * (t + 3)) % 200) / 200.0f);
        auto track = AudioTrack::track();
        track->addClip(clip);
        tracks->push_back(track);
    }
    document->setTracks(tracks);
    document->setSampleRate(rate);
    document->undoManager().removeAllActions();
    return document;
}

} // namespace

int main(int argc, char** argv)
{
    const double seconds = argc > 1 ? std::atof(argv[1]) : 5.0;
    auto* loop = dynamic_cast<HeadlessRunLoop*>(&RunLoop::main());
    if (!loop || !(seconds > 0.0)) return 2;
    const double docRate = 48000.0;
    auto document = sixteenTracks(docRate, static_cast<int64_t>(docRate * (seconds + 5.0)));

    AudioHardware hardware(NullAudioBackend::withStandardDevices());
    std::shared_ptr<AudioDevice> device = hardware.outputDevice();
    if (!device) return 1;
    const double outRate = device->nominalSampleRate(AudioDevice::kOutputSide);
    const uint32_t cycleFrames = device->bufferFrameSizeChannel(0, AudioDevice::kOutputSide);

    auto player = AudioPlayFromFile::initWithDocument(document, device);
    if (!player) return 1;
    const double setupStart = processSeconds();
    if (!player->playSelection({0.0, seconds + 5.0, 0, 16}, 0.0, false)) return 1;
    const double setup = processSeconds() - setupStart;

    const double cpuStart = processSeconds();
    const double cueStart = player->cueTime();
    double bufferedSum = 0.0;
    int samples = 0;
    loop->runUntil(
        [&] {
            bufferedSum += player->bufferedSource()->framesBuffered();
            ++samples;
            return player->cueTime() - cueStart >= seconds;
        },
        seconds * 4 + 30.0);
    const double played = player->cueTime() - cueStart;
    const double cpu = processSeconds() - cpuStart;
    player->stop();
    loop->processPending();

    const double buffered = samples > 0 ? bufferedSum / samples : 0.0;
    std::printf("16 tracks at %.0f Hz -> %.0f Hz, %.2f s played\n", docRate, outRate, played);
    std::printf("first fill (98304 frames): %.1f ms CPU\n", setup * 1000.0);
    std::printf("CPU per second of audio: %.1f ms (%.2f %% of one core)\n", played > 0 ? cpu / played * 1000.0 : 0.0,
                played > 0 ? cpu / played * 100.0 : 0.0);
    // Volume and pause act in the cycle, so they are heard one device cycle later;
    // the document's samples (and an edit of them) reach the device through the
    // buffered source's read-ahead.
    std::printf("output latency (device cycle): %.1f ms (%u frames)\n", cycleFrames / outRate * 1000.0, cycleFrames);
    std::printf("read-ahead of the buffered source: %.1f ms (%.0f frames on average)\n", buffered / outRate * 1000.0,
                buffered);
    return 0;
}
