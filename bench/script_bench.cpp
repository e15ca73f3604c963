// Scripts that make many small undoable changes: markers added one call at a
// time, each call an undo step of its own, as `aurovel-cli run` would make them.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "document/AudioTrack.h"
#include "document/MutableDataAudioClip.h"
#include "document/SoundDocument.h"
#include "script/ScriptEngine.h"

using namespace aurovel;

namespace {

// A mono document of ten seconds of silence, held in memory.
std::shared_ptr<SoundDocument> silentDocument()
{
    auto document = std::make_shared<SoundDocument>();
    auto clip = std::make_shared<MutableDataAudioClip>();
    clip->appendData(std::vector<float>(441000, 0.0f));
    auto track = AudioTrack::track();
    track->addClip(clip);
    auto tracks = std::make_shared<TrackList>();
    tracks->push_back(track);
    document->setTracks(tracks);
    document->undoManager().removeAllActions();
    return document;
}

// state.range(0) markers added by one script, undo history kept.
void BM_ScriptAddsMarkers(benchmark::State& state)
{
    const std::string chunk = "for i = 1, " + std::to_string(state.range(0)) +
                              " do doc:addMarker{Time = (i % 1000) / 100} end\n";
    for (auto _ : state) {
        state.PauseTiming();
        auto document = silentDocument();
        ScriptEngine engine;
        engine.setDocument("doc", document);
        state.ResumeTiming();
        std::string error;
        if (!engine.runString(chunk, "markers", &error)) state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(document->markers()->size());
        state.PauseTiming();
        document.reset();   // the history goes with the document, outside the timing
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ScriptAddsMarkers)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
