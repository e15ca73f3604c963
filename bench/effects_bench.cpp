// Effect kernels: one block through each effect, in memory. The comparison of
// whole runs with sox is in scripts/bench.py.
#include <benchmark/benchmark.h>

#include <memory>

#include "datasource/DocumentSource.h"
#include "document/AudioTrack.h"
#include "document/MutableDataAudioClip.h"
#include "document/SoundDocument.h"
#include "filters/Filter.h"
#include "filters/FilterCatalogue.h"

using namespace aurovel;

namespace {

// A stereo document of one second of a test tone, held in memory.
std::shared_ptr<SoundDocument> memoryDocument()
{
    // The two channels hold ramps of different periods. At i = 100, for example, track 0 holds
    // 0.25 and track 1 holds 0.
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
    // No history is kept, because blocks are read through a source rather than edited.
    document->undoManager().removeAllActions();
    document->undoManager().disableUndoRegistration();
    return document;
}

// One 4096-frame block through an effect, reading included; the source loops.
void BM_EffectBlock(benchmark::State& state, const char* className)
{
    // Each benchmark gets a fresh document, so no effect sees another's state.
    auto document = memoryDocument();
    FilterPointer filter = FilterCatalogue::createFilter(className);
    auto source = std::make_shared<DocumentSource>(document);
    // Looping lets requests continue past the one second of sound for any number of iterations.
    source->setLooping(true);
    filter->setSource(source);
    // Every effect receives the same Gain setting.
    filter->setParameters({{"Gain", -6.0}});
    // This is called once before the first block is requested.
    filter->processingWillBegin();
    for (auto _ : state) benchmark::DoNotOptimize(filter->requestDataWithNumFrames(4096));
    // Items are frames times the two channels.
    state.SetItemsProcessed(state.iterations() * 4096 * 2);
}
// Each capture registers the same function under the effect's name as a suffix.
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

// Runs the registered benchmarks; command-line options are handled by the library.
int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
