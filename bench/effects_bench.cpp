// Effects through the whole program against sox on the same file.
//
// Makes (once) a ten-minute stereo 16-bit AIFF with sox (in AUROVEL_BENCH_DIR or
// the system temporary folder), then for each effect that sox also has times
// `aurovel-cli apply IN OUT --effect ...` and the sox command that does the same
// (or the nearest sox has, as each row says), best of three runs each, and prints
// the ratios. The kernels
// (one block through each effect, in memory) follow as Google benchmarks.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

#include "datasource/DocumentSource.h"
#include "document/AudioTrack.h"
#include "document/MutableDataAudioClip.h"
#include "document/SoundDocument.h"
#include "filters/Filter.h"
#include "filters/FilterCatalogue.h"

#ifndef AUROVEL_CLI_PATH
#define AUROVEL_CLI_PATH "aurovel-cli"
#endif

using namespace aurovel;

namespace {

std::string benchFolder()
{
    const char* dir = std::getenv("AUROVEL_BENCH_DIR");
    return dir ? dir : "/tmp";
}

std::string quote(const std::string& s)
{
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// CPU seconds (user and system) used by finished children so far.
double childrenCpuSeconds()
{
    struct rusage usage = {};
    getrusage(RUSAGE_CHILDREN, &usage);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct Timing {
    double wall = -1;   // seconds, the fastest run
    double cpu = -1;    // CPU seconds of that run, the command's processes together
};

// The fastest of `runs` runs of a shell command; negative times when it fails.
Timing bestOf(const std::string& command, int runs = 3)
{
    Timing best;
    for (int i = 0; i < runs; ++i) {
        const double cpuBefore = childrenCpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        if (std::system(command.c_str()) != 0) return {};
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double cpu = childrenCpuSeconds() - cpuBefore;
        if (best.wall < 0 || wall < best.wall) best = {wall, cpu};
    }
    return best;
}

void compareWithSox()
{
    const std::string in = benchFolder() + "/aurovel-bench-10min.aif";
    const std::string ours = benchFolder() + "/aurovel-bench-effect-ours.aif";
    const std::string theirs = benchFolder() + "/aurovel-bench-effect-sox.aif";
    if (access(in.c_str(), R_OK) != 0) {
        std::printf("making %s (ten minutes, stereo, 16-bit)...\n", in.c_str());
        const std::string make = "sox -D -n -r 44100 -b 16 -c 2 " + quote(in) + " synth 600 sine 440 sine 661 gain -6";
        if (std::system(make.c_str()) != 0) {
            std::printf("sox could not make the file; skipping the comparison\n\n");
            return;
        }
    }
    // Warm the page cache so that both programs see the same state.
    if (std::system(("cat " + quote(in) + " > /dev/null").c_str()) != 0) return;

    struct Case {
        const char* label;
        const char* ours;
        const char* sox;
    };
    const Case cases[] = {
        {"amplify -6 dB", "--effect AmplifyVolume --set Gain=-6", "gain -6"},
        {"reverse", "--effect Backwards", "reverse"},
        {"swap channels", "--effect SwapChannels", "remix 2 1"},
        {"invert", "--effect Invert", "vol -1"},
        {"normalize -1 dB", "--effect Normalize --set Peak=-1", "norm -1"},
        // sox's `sinc` is the same operation as ours: a windowed-sinc FIR with a
        // given number of taps (Kaiser window there, Blackman here). Its `lowpass`
        // and `highpass` are two-pole IIR filters, far cheaper and not the same thing.
        {"lowpass 4 kHz", "--effect LowPassFilter --set Frequency=4000 --set Steepness=63", "sinc -n 63 -4000"},
        {"highpass 4 kHz", "--effect HighPassFilter --set Frequency=4000 --set Steepness=63", "sinc -n 63 4000"},
        // No sox effect equalises by FFT; `equalizer` (one peaking biquad) makes the
        // same -12 dB dip at 1 kHz, so it is the nearest comparison.
        {"equalizer", "--effect GraphicEqualizer --set DataPoints=20,0,500,0,1000,-12,2000,0,25000,0",
         "equalizer 1000 1o -12"},
        // The same operation: dry plus one echo 0.25 s later at -6 dB, no
        // feedback (sox also writes the 0.25 s tail).
        {"echo", "--effect DelayEcho --set Wet=-6 --set Delay=0.25 --set Feedback=0", "echo 1 1 250 0.5"},
        // Alike, not the same: both sweep a 0.5 to 2 ms delay once a second with a
        // sine; sox interpolates linearly and mixes by its width instead of levels.
        {"flanger", "--effect Flanger --set Dry=-3 --set Wet=-3 --set Speed=1 --set Delay=0.5 --set Depth=1.5",
         "flanger 0.5 1.5 0 71 1 sine"},
        // Alike: one voice swept 10 to 25 ms every 2 s here, one voice of sox's
        // chorus at 25 ms swept by 2 ms at 0.5 Hz.
        {"chorus", "--effect Chorus", "chorus 0.7 0.9 25 0.4 0.5 2 -s"},
        // Different designs of the same job: six damped combs and a pre-delay
        // here, sox's freeverb (eight combs and four all-passes per channel).
        {"reverb", "--effect Reverb", "reverb 50"},
        // The same operation: resampled to half the length, both through libsoxr's
        // band-limited design (sox's rate effect at its default quality).
        {"speed x2", "--effect PitchAndTempo --set By=200", "speed 2"},
    };
    std::printf("10 min stereo 16-bit AIFF, apply and save as AIFF (best of 3; wall clock and CPU time)\n");
    std::printf("  %-16s %10s %10s %8s   %10s %10s %8s\n", "effect", "aurovel", "sox", "ratio", "cpu ours", "cpu sox",
                "ratio");
    for (const Case& c : cases) {
        // Each run writes a new file (both programs then create, neither replaces).
        const Timing a = bestOf("rm -f " + quote(ours) + "; " + quote(AUROVEL_CLI_PATH) + " apply " + quote(in) + " " +
                                quote(ours) + " " + c.ours);
        const Timing s = bestOf("rm -f " + quote(theirs) + "; sox -D " + quote(in) + " " + quote(theirs) + " " + c.sox);
        if (a.wall < 0 || s.wall < 0) {
            std::printf("  %-16s failed\n", c.label);
            continue;
        }
        std::printf("  %-16s %9.3fs %9.3fs %8.2f   %9.3fs %9.3fs %8.2f\n", c.label, a.wall, s.wall, a.wall / s.wall,
                    a.cpu, s.cpu, s.cpu > 0 ? a.cpu / s.cpu : 0.0);
    }
    std::printf("\n");
    std::remove(ours.c_str());
    std::remove(theirs.c_str());
}

// A stereo document of one second of a test tone, held in memory.
std::shared_ptr<SoundDocument> memoryDocument()
{
    auto document = std::make_shared<SoundDocument>();
    auto tracks = std::make_shared<TrackList>();
    for (int t = 0; t < 2; ++t) {
        auto clip = std::make_shared<MutableDataAudioClip>();
        for (int i = 0; i < 44100; ++i) clip->appendFloat(0.5f * static_cast<float>((i * (t + 3)) % 200) / 200.0f);
        auto track = AudioTrack::track();
        track->addClip(clip);
        tracks->push_back(track);
    }
    document->setTracks(tracks);
    document->undoManager().removeAllActions();
    document->undoManager().disableUndoRegistration();
    return document;
}

// One 4096-frame block through an effect, reading included; the source loops.
void BM_EffectBlock(benchmark::State& state, const char* className)
{
    auto document = memoryDocument();
    FilterPointer filter = FilterCatalogue::createFilter(className);
    auto source = std::make_shared<DocumentSource>(document);
    source->setLooping(true);
    filter->setSource(source);
    filter->setParameters({{"Gain", -6.0}});
    filter->processingWillBegin();
    for (auto _ : state) benchmark::DoNotOptimize(filter->requestDataWithNumFrames(4096));
    state.SetItemsProcessed(state.iterations() * 4096 * 2);
}
BENCHMARK_CAPTURE(BM_EffectBlock, AmplifyVolume, "AmplifyVolume");
BENCHMARK_CAPTURE(BM_EffectBlock, Invert, "Invert");
BENCHMARK_CAPTURE(BM_EffectBlock, Backwards, "Backwards");
BENCHMARK_CAPTURE(BM_EffectBlock, SwapChannels, "SwapChannels");
BENCHMARK_CAPTURE(BM_EffectBlock, AddNoise, "AddNoise");
BENCHMARK_CAPTURE(BM_EffectBlock, Normalize, "Normalize");
BENCHMARK_CAPTURE(BM_EffectBlock, DCOffset, "DCOffset");
BENCHMARK_CAPTURE(BM_EffectBlock, FadeSpecial, "FadeSpecial");
BENCHMARK_CAPTURE(BM_EffectBlock, Compressor, "Compressor");
BENCHMARK_CAPTURE(BM_EffectBlock, Expander, "Expander");
BENCHMARK_CAPTURE(BM_EffectBlock, LowPassFilter, "LowPassFilter");
BENCHMARK_CAPTURE(BM_EffectBlock, DelayEcho, "DelayEcho");
BENCHMARK_CAPTURE(BM_EffectBlock, Flanger, "Flanger");
BENCHMARK_CAPTURE(BM_EffectBlock, Chorus, "Chorus");
BENCHMARK_CAPTURE(BM_EffectBlock, Reverb, "Reverb");

} // namespace

int main(int argc, char** argv)
{
    compareWithSox();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
