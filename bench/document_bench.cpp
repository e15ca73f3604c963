// Edit primitives and block reads on a track of many clips. Opening, peak
// building and resampling whole files are timed by scripts/bench.py.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "document/MutableDataAudioClip.h"
#include "document/SoundDocument.h"

using namespace aurovel;

namespace {

// A track of 10,000 clips of 441 frames.
std::shared_ptr<AudioTrack> manyClipTrack()
{
    // All 10,000 entries share this one source, so the track holds 4,410,000 frames with little
    // memory.
    auto source = std::make_shared<MutableDataAudioClip>();
    std::vector<float> samples(441, 0.25f);
    source->appendData(samples);
    auto track = AudioTrack::track();
    ClipList clips(10000, source);
    track->setClips(clips);
    return track;
}

std::unique_ptr<SoundDocument> manyClipDocument()
{
    auto document = std::make_unique<SoundDocument>();
    auto tracks = std::make_shared<TrackList>();
    tracks->push_back(manyClipTrack());
    document->setTracks(tracks);
    // Each undo step keeps a whole track array alive; over millions of iterations
    // that is memory, not speed, so the benchmarks keep no history.
    document->undoManager().removeAllActions();
    // With registration off, the timed edits record no undo steps.
    document->undoManager().disableUndoRegistration();
    return document;
}

void BM_ReplaceOnTenThousandClips(benchmark::State& state)
{
    auto document = manyClipDocument();
    auto clip = std::make_shared<MutableDataAudioClip>();
    // The clip's 1000 frames replace exactly 1000 frames, so the document length stays the same
    // and the offsets can wrap forever.
    clip->appendData(std::vector<float>(1000, 0.5f));
    int64_t offset = 12345;
    for (auto _ : state) {
        document->replaceDataAtOffset(offset, 1000, 0, clip);
        // The step 42790 is 97 × 441 + 13. Each edit therefore lands 13 frames further into a
        // 441-frame clip than the previous one, instead of on a boundary.
        offset = (offset + 441 * 97 + 13) % (document->numFrames() - 2000);
    }
}
BENCHMARK(BM_ReplaceOnTenThousandClips);

void BM_InsertOnTenThousandClips(benchmark::State& state)
{
    auto clip = std::make_shared<MutableDataAudioClip>();
    clip->appendData(std::vector<float>(100, 0.5f));
    auto document = manyClipDocument();
    for (auto _ : state) {
        state.PauseTiming();
        // Inserting inside a clip keeps adding clip entries. Past 12,000 the document is rebuilt,
        // with the timer paused.
        if (document->tracks()->at(0)->clips().size() > 12000) document = manyClipDocument();
        state.ResumeTiming();
        // 2,205,000 is 5000 × 441, the boundary in the middle of the original track, and the extra
        // 17 frames place the insert inside a clip.
        document->replaceDataAtOffset(2205000 + 17, 0, 0, clip);
    }
}
BENCHMARK(BM_InsertOnTenThousandClips);

void BM_DeleteOnTenThousandClips(benchmark::State& state)
{
    auto document = manyClipDocument();
    for (auto _ : state) {
        state.PauseTiming();
        // Each delete removes 300 frames, so about 11,366 deletes run from 4,410,000 frames before
        // a rebuild; the rebuild is not timed.
        if (document->numFrames() < 1000000) document = manyClipDocument();
        state.ResumeTiming();
        document->replaceDataAtOffset(1000000 + 5, 300, 0, ClipList{});
    }
}
BENCHMARK(BM_DeleteOnTenThousandClips);

void BM_ReadBlockFromTenThousandClips(benchmark::State& state)
{
    // The block reads go to the track directly, without a document.
    auto track = manyClipTrack();
    int64_t offset = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(track->sampleDataAtOffset(offset, 4096));
        // The step is 28,672 frames, and the modulus keeps each 4096-frame block inside the track.
        offset = (offset + 4096 * 7) % (track->length() - 4096);
    }
}
BENCHMARK(BM_ReadBlockFromTenThousandClips);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
