// In-process measurements for scripts/bench.py, one per run of the program.
//
//   bench_probe open FILE    seconds until the document holds its tracks
//   bench_probe peaks FILE   seconds (wall, CPU) until every peak cache is complete
//   bench_probe mp3 FILE     seconds (wall, CPU) to open a compressed file
//   bench_probe undo FILE    seconds of each undo and redo of an effect on FILE
//   bench_probe edits        seconds of each cut, paste and delete on 10,000 clips
//
// Each prints lines of the form "name value" (seconds) on standard output.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "datasource/DocumentSource.h"
#include "document/AudioTrack.h"
#include "document/MutableDataAudioClip.h"
#include "document/SoundDocument.h"
#include "values/SoundSelection.h"
#include "filters/DocumentFilterController.h"
#include "filters/Filter.h"
#include "filters/FilterCatalogue.h"
#include "wavecache/RenderWaveformWithFile.h"

using namespace aurovel;

namespace {

// Seconds on the steady clock, which never goes back; only the difference of two readings means
// anything, so every caller subtracts a start value.
double wallNow()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// CPU time of the whole process, all threads included, so the document's background work counts in
// the CPU figures.
double cpuNow()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Takes its argument by value so the caller's samples stay in order. An empty set gives -1. For an
// even count it picks the upper of the two middle values. With 21 samples it returns index 10, and
// with 201 samples index 100.
double median(std::vector<double> values)
{
    if (values.empty()) return -1;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The second argument to readFromFile is passed empty. On failure the reason goes to standard
// error and the caller gets null, which each measurement turns into exit status 1.
std::shared_ptr<SoundDocument> openDocument(const std::string& path)
{
    auto document = std::make_shared<SoundDocument>();
    std::string error;
    if (!document->readFromFile(path, "", &error)) {
        std::fprintf(stderr, "cannot open %s: %s\n", path.c_str(), error.c_str());
        return nullptr;
    }
    return document;
}

int measureOpen(const std::string& path)
{
    // The clock starts before the document is built, so construction counts as part of opening.
    const double start = wallNow();
    auto document = openDocument(path);
    if (!document) return 1;
    const double wall = wallNow() - start;
    // Called only after the time is taken, so stopping the caches stays out of the figure.
    document->stopCaches();
    std::printf("open %.6f\n", wall);
    return 0;
}

int measurePeaks(const std::string& path)
{
    const double start = wallNow();
    const double cpu = cpuNow();
    auto document = openDocument(path);
    if (!document) return 1;
    if (!document->renderer()) {
        std::fprintf(stderr, "no peak renderer for %s\n", path.c_str());
        return 1;
    }
    // The printed wall and CPU times end when this wait returns, with the limit given here.
    document->renderer()->waitUntilDone(3600);
    std::printf("wall %.6f\ncpu %.6f\n", wallNow() - start, cpuNow() - cpu);
    return 0;
}

int measureCompressedOpen(const std::string& path)
{
    const double start = wallNow();
    const double cpu = cpuNow();
    auto document = openDocument(path);
    if (!document) return 1;
    const double wall = wallNow() - start;
    const double cpuUsed = cpuNow() - cpu;
    document->stopCaches();
    std::printf("wall %.6f\ncpu %.6f\n", wall, cpuUsed);
    return 0;
}

int measureUndo(const std::string& path)
{
    auto document = openDocument(path);
    if (!document) return 1;
    // Stopping the caches first keeps their work out of the undo and redo timings.
    document->stopCaches();
    FilterPointer filter = FilterCatalogue::createFilter("AmplifyVolume");
    std::string error;
    // The checks below compare the sample at frame 1000 of track 0 before and after each step, so
    // the effect must change that value.
    if (!filter || !filter->setParameters({{"Gain", -6.0}}, &error)) {
        std::fprintf(stderr, "cannot make the effect: %s\n", error.c_str());
        return 1;
    }
    // The selection covers the whole length of every track.
    SoundSelection selection;
    selection.startTime = 0;
    selection.endTime = document->totalTime();
    selection.firstTrack = 0;
    selection.numTracks = static_cast<int32_t>(document->countOfTracks());
    filter->setSource(std::make_shared<DocumentSource>(document, selection));
    DocumentFilterController controller(document);
    if (filter->performWithController(controller, &error) != Filter::Outcome::Applied) {
        std::fprintf(stderr, "the effect failed: %s\n", error.c_str());
        return 1;
    }
    // Without an undo step there is nothing to time, so the run fails with status 1.
    UndoManager& undo = document->undoManager();
    if (!undo.canUndo()) {
        std::fprintf(stderr, "the effect left no undo step\n");
        return 1;
    }
    const float applied = (*document->sampleDataAtOffset(1000, 1, 0))[0];
    std::vector<double> undos, redos;
    // 21 undo and redo pairs, so each median is the 11th fastest time.
    for (int i = 0; i < 21; ++i) {
        double start = wallNow();
        undo.undo();
        undos.push_back(wallNow() - start);
        // The check runs after the time is taken. After an undo the sample must differ from the
        // effect's value, and redo must be available.
        if ((*document->sampleDataAtOffset(1000, 1, 0))[0] == applied || !undo.canRedo()) {
            std::fprintf(stderr, "undo did not restore the sound\n");
            return 1;
        }
        start = wallNow();
        undo.redo();
        redos.push_back(wallNow() - start);
        // Redo must bring back exactly the value the effect produced.
        if ((*document->sampleDataAtOffset(1000, 1, 0))[0] != applied) {
            std::fprintf(stderr, "redo did not restore the effect\n");
            return 1;
        }
    }
    std::printf("undo %.9f\nredo %.9f\n", median(undos), median(redos));
    return 0;
}

// A document of one track of 10,000 clips of 441 frames, undo on as in the editor.
std::unique_ptr<SoundDocument> manyClipDocument()
{
    // One 441-frame source is shared by all 10,000 entries, giving 4,410,000 frames.
    auto source = std::make_shared<MutableDataAudioClip>();
    source->appendData(std::vector<float>(441, 0.25f));
    auto track = AudioTrack::track();
    track->setClips(ClipList(10000, source));
    auto document = std::make_unique<SoundDocument>();
    auto tracks = std::make_shared<TrackList>();
    tracks->push_back(track);
    document->setTracks(tracks);
    // This clears only the history left by setting up the tracks. Registration stays on, so every
    // timed edit also records its undo step.
    document->undoManager().removeAllActions();
    return document;
}

int measureEdits()
{
    const int rounds = 201;
    std::vector<double> cuts, pastes, deletes;
    {
        // Cut: copy the range's clips, then remove the range.
        auto document = manyClipDocument();
        for (int i = 0; i < rounds; ++i) {
            // The modulus keeps offset + 1000 inside the track as it shrinks. For i = 0 the offset
            // is 12345. For i = 1 it is 56542, taken mod (4,409,000 − 5000).
            const int64_t offset = (12345 + static_cast<int64_t>(i) * 44197) % (document->numFrames() - 5000);
            const double start = wallNow();
            // Copying the range before removing it is what makes this a cut. The null check on the
            // copy waits until after the time is taken.
            auto clips = document->clipsAtOffset(offset, 1000, 0);
            document->replaceDataAtOffset(offset, 1000, 0, ClipList{});
            cuts.push_back(wallNow() - start);
            if (!clips) return 1;
        }
    }
    {
        auto document = manyClipDocument();
        // The 2000 frames are copied once, outside the timing. Each round inserts them, so after
        // 201 rounds the track has grown by 402,000 frames.
        auto pasted = document->clipsAtOffset(1000, 2000, 0);
        if (!pasted) return 1;
        for (int i = 0; i < rounds; ++i) {
            const int64_t offset = (54321 + static_cast<int64_t>(i) * 44197) % (document->numFrames() - 5000);
            const double start = wallNow();
            // A length of 0 replaces nothing, so this is a pure insertion.
            document->replaceDataAtOffset(offset, 0, 0, *pasted);
            pastes.push_back(wallNow() - start);
        }
    }
    {
        auto document = manyClipDocument();
        for (int i = 0; i < rounds; ++i) {
            const int64_t offset = (777 + static_cast<int64_t>(i) * 44197) % (document->numFrames() - 5000);
            const double start = wallNow();
            document->replaceDataAtOffset(offset, 300, 0, ClipList{});
            deletes.push_back(wallNow() - start);
        }
    }
    std::printf("cut %.9f\npaste %.9f\ndelete %.9f\n", median(cuts), median(pastes), median(deletes));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // A missing argument becomes an empty string. "edits" needs no file, so it is handled before
    // the path check.
    const std::string mode = argc > 1 ? argv[1] : "";
    const std::string path = argc > 2 ? argv[2] : "";
    if (mode == "edits") return measureEdits();
    if (path.empty()) {
        std::fprintf(stderr, "usage: bench_probe open|peaks|mp3|undo FILE, or bench_probe edits\n");
        // Status 2 means a usage error, and status 1 means a failed measurement.
        return 2;
    }
    if (mode == "open") return measureOpen(path);
    if (mode == "peaks") return measurePeaks(path);
    if (mode == "mp3") return measureCompressedOpen(path);
    if (mode == "undo") return measureUndo(path);
    std::fprintf(stderr, "unknown measurement \"%s\"\n", mode.c_str());
    return 2;
}
