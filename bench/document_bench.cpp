// Whole-file reading against sox, and edit primitives on a track of many clips.
//
// The file comparison makes a one-hour stereo 16-bit AIFF with sox (in
// AUROVEL_BENCH_DIR or the system temporary folder), reads all of it as floats
// through a document, times `sox FILE -n` on the same file, and prints the ratio.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "document/MutableDataAudioClip.h"
#include "document/SoundDocument.h"
#include "wavecache/RenderWaveformWithFile.h"

using namespace aurovel;

namespace {

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Makes (once) a one-hour stereo 16-bit file of the given extension with sox.
std::string hourLongFile(const std::string& extension)
{
    const char* dir = std::getenv("AUROVEL_BENCH_DIR");
    const std::string path = std::string(dir ? dir : "/tmp") + "/aurovel-bench-1h." + extension;
    if (access(path.c_str(), R_OK) != 0) {
        std::printf("making %s (one hour, stereo, 16-bit)...\n", path.c_str());
        const std::string make = "sox -n -r 44100 -b 16 -c 2 '" + path + "' synth 3600 sine 440 sine 660 gain -6";
        if (std::system(make.c_str()) != 0) return {};
    }
    // Warm the page cache so that every reader sees the same state.
    if (std::system(("cat '" + path + "' > /dev/null").c_str()) != 0) return {};
    return path;
}

double soxReadSeconds(const std::string& path)
{
    const auto start = std::chrono::steady_clock::now();
    if (std::system(("sox '" + path + "' -n").c_str()) != 0) return -1;
    return secondsSince(start);
}

void compareWholeFile(const std::string& extension)
{
    const std::string path = hourLongFile(extension);
    if (path.empty()) {
        std::printf("sox could not make the %s file; skipping\n", extension.c_str());
        return;
    }
    const double sox = soxReadSeconds(path);

    // Opening starts the peak renderer; time it to completion.
    auto start = std::chrono::steady_clock::now();
    SoundDocument document;
    std::string error;
    if (!document.readFromFile(path, "", &error)) {
        std::printf("cannot open %s: %s\n", path.c_str(), error.c_str());
        return;
    }
    if (document.renderer()) document.renderer()->waitUntilDone(600);
    const double peaks = secondsSince(start);

    start = std::chrono::steady_clock::now();
    double checksum = 0;
    const int32_t block = 1 << 16;
    for (uint32_t t = 0; t < document.countOfTracks(); ++t) {
        for (int64_t offset = 0; offset < document.numFrames(); offset += block) {
            auto samples = document.sampleDataAtOffset(offset, block, static_cast<int32_t>(t));
            checksum += (*samples)[0];
        }
    }
    const double read = secondsSince(start);

    const double megabytes = static_cast<double>(document.fileSize()) / 1e6;
    std::printf("1 h stereo 16-bit %s, %.0f MB, from the page cache (checksum %.3f)\n", extension.c_str(), megabytes,
                checksum);
    std::printf("  sox FILE -n:                      %.3f s\n", sox);
    std::printf("  open + peak rendering:            %.3f s   ratio to sox %.2f\n", peaks, peaks / sox);
    std::printf("  read every track as floats:       %.3f s   ratio to sox %.2f\n\n", read, read / sox);
}

// Resampling a whole one-hour document to 48 kHz and saving it, against sox.
void compareResample()
{
    const std::string path = hourLongFile("wav");
    if (path.empty()) return;
    const std::string ours = "/tmp/aurovel-bench-resampled.wav", theirs = "/tmp/aurovel-bench-resampled-sox.wav";

    auto start = std::chrono::steady_clock::now();
    SoundDocument document;
    std::string error;
    if (!document.readFromFile(path, "", &error) || !document.resampleTo(48000, document.totalTime(), nullptr, &error) ||
        !document.writeToFile(ours, "", &error)) {
        std::printf("resampling failed: %s\n", error.c_str());
        return;
    }
    const double oursSeconds = secondsSince(start);

    start = std::chrono::steady_clock::now();
    if (std::system(("sox '" + path + "' '" + theirs + "' rate -v 48000").c_str()) != 0) return;
    const double soxSeconds = secondsSince(start);
    std::remove(ours.c_str());
    std::remove(theirs.c_str());
    std::printf("resample 1 h stereo 16-bit WAVE to 48 kHz and save\n");
    std::printf("  document (open, resample, save): %.3f s\n", oursSeconds);
    std::printf("  sox IN OUT rate -v 48000:        %.3f s   ratio %.2f\n\n", soxSeconds, oursSeconds / soxSeconds);
}

// A track of 10,000 clips of 441 frames.
std::shared_ptr<AudioTrack> manyClipTrack()
{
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
    document->undoManager().disableUndoRegistration();
    return document;
}

void BM_ReplaceOnTenThousandClips(benchmark::State& state)
{
    auto document = manyClipDocument();
    auto clip = std::make_shared<MutableDataAudioClip>();
    clip->appendData(std::vector<float>(1000, 0.5f));
    int64_t offset = 12345;
    for (auto _ : state) {
        document->replaceDataAtOffset(offset, 1000, 0, clip);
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
        if (document->tracks()->at(0)->clips().size() > 12000) document = manyClipDocument();
        state.ResumeTiming();
        document->replaceDataAtOffset(2205000 + 17, 0, 0, clip);
    }
}
BENCHMARK(BM_InsertOnTenThousandClips);

void BM_DeleteOnTenThousandClips(benchmark::State& state)
{
    auto document = manyClipDocument();
    for (auto _ : state) {
        state.PauseTiming();
        if (document->numFrames() < 1000000) document = manyClipDocument();
        state.ResumeTiming();
        document->replaceDataAtOffset(1000000 + 5, 300, 0, ClipList{});
    }
}
BENCHMARK(BM_DeleteOnTenThousandClips);

void BM_ReadBlockFromTenThousandClips(benchmark::State& state)
{
    auto track = manyClipTrack();
    int64_t offset = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(track->sampleDataAtOffset(offset, 4096));
        offset = (offset + 4096 * 7) % (track->length() - 4096);
    }
}
BENCHMARK(BM_ReadBlockFromTenThousandClips);

} // namespace

int main(int argc, char** argv)
{
    compareWholeFile("aif");
    compareWholeFile("wav");
    compareResample();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
