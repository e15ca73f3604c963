// Opening a ten-minute MP3 against ffmpeg.
//
// Makes a ten-minute stereo 44.1 kHz MP3 with sox and ffmpeg (libmp3lame,
// 192 kbit/s; in AUROVEL_BENCH_DIR or the system temporary folder), opens it as
// a document (the whole sound decoded into temporary sample files, one per
// channel, peaks included) and decodes it with `ffmpeg -i FILE -f null -`, and
// prints both times and the ratio. Wall-clock and CPU times are both given: the
// wall clock includes the disk, the CPU time does not depend on what else the
// machine is doing. The decoder alone (no temporary files) is timed too, to show
// what storing the samples costs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

#include "document/SoundDocument.h"
#include "foundation/Log.h"
#include "platform/ffmpeg/FFmpegImporter.h"

using namespace aurovel;

namespace {

struct Times {
    double wall = 0.0;
    double cpu = 0.0;
};

double now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double processCpu()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double childrenCpu()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    auto seconds = [](const timeval& tv) { return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) * 1e-6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Opening as a document: decode, temporary files, peaks. The document is closed
// (its temporary files deleted) outside the measure.
Times openWithOurs(const std::string& path, int64_t& frames)
{
    Times t;
    auto document = std::make_unique<SoundDocument>();
    const double wall = now();
    const double cpu = processCpu();
    std::string error;
    if (!document->readFromFile(path, "", &error)) {
        std::printf("cannot open %s: %s\n", path.c_str(), error.c_str());
        return t;
    }
    t.wall = now() - wall;
    t.cpu = processCpu() - cpu;
    frames = document->numFrames();
    document->stopCaches();
    return t;
}

// The decoder alone, samples dropped.
Times decodeOnly(const std::string& path)
{
    Times t;
    const double wall = now();
    const double cpu = processCpu();
    FFmpegImporter::Failure failure;
    auto decoder = FFmpegImporter::openFile(path, "mp3", &failure);
    if (!decoder) return t;
    std::vector<std::vector<float>> planes;
    while (decoder->decode(planes, 32768)) {
    }
    t.wall = now() - wall;
    t.cpu = processCpu() - cpu;
    return t;
}

Times decodeWithFfmpeg(const std::string& path)
{
    Times t;
    const double wall = now();
    const double cpu = childrenCpu();
    const std::string command = "ffmpeg -nostdin -v error -i '" + path + "' -f null -";
    if (std::system(command.c_str()) != 0) {
        std::printf("ffmpeg failed\n");
        return t;
    }
    t.wall = now() - wall;
    t.cpu = childrenCpu() - cpu;
    return t;
}

void compareWithFfmpeg()
{
    const char* dir = std::getenv("AUROVEL_BENCH_DIR");
    const std::string folder = dir ? dir : "/tmp";
    const std::string path = folder + "/aurovel-bench-10min.mp3";
    if (access(path.c_str(), R_OK) != 0) {
        std::printf("making %s (ten minutes, stereo, 44100 Hz, 192 kbit/s)...\n", path.c_str());
        const std::string make = "sox -V1 -r 44100 -c 2 -n -b 16 -t wav - synth 600 sine 440 pinknoise gain -9 | "
                                 "ffmpeg -nostdin -v error -y -f wav -i - -c:a libmp3lame -b:a 192k '" + path + "'";
        if (std::system(make.c_str()) != 0) {
            std::printf("sox or ffmpeg failed; skipping the comparison\n");
            return;
        }
    }
    if (std::system(("cat '" + path + "' > /dev/null").c_str()) != 0) return;

    LogCapture quiet;
    // Alternate the two, three rounds each, and keep the best of each.
    Times ours{1e30, 1e30}, decoder{1e30, 1e30}, ffmpeg{1e30, 1e30};
    int64_t frames = 0;
    for (int round = 0; round < 3; ++round) {
        const Times a = openWithOurs(path, frames);
        const Times b = decodeWithFfmpeg(path);
        const Times c = decodeOnly(path);
        ours = {std::min(ours.wall, a.wall), std::min(ours.cpu, a.cpu)};
        ffmpeg = {std::min(ffmpeg.wall, b.wall), std::min(ffmpeg.cpu, b.cpu)};
        decoder = {std::min(decoder.wall, c.wall), std::min(decoder.cpu, c.cpu)};
    }
    std::printf("Opening a 10 min stereo MP3 (%lld frames decoded), best of 3\n", static_cast<long long>(frames));
    std::printf("  ours (document: decode, temporary files, peaks): %6.3f s wall, %6.3f s CPU\n", ours.wall, ours.cpu);
    std::printf("  ours, decoder alone:                             %6.3f s wall, %6.3f s CPU\n", decoder.wall, decoder.cpu);
    std::printf("  ffmpeg -i FILE -f null -:                        %6.3f s wall, %6.3f s CPU\n", ffmpeg.wall, ffmpeg.cpu);
    std::printf("  ratio ours / ffmpeg:                             %6.2f wall, %6.2f CPU\n\n", ours.wall / ffmpeg.wall,
                ours.cpu / ffmpeg.cpu);
}

// The decode loop alone on a ten-second MP3: frames decoded per second.
void BM_DecodeMp3Seconds(benchmark::State& state)
{
    const char* dir = std::getenv("AUROVEL_BENCH_DIR");
    const std::string path = std::string(dir ? dir : "/tmp") + "/aurovel-bench-10s.mp3";
    if (access(path.c_str(), R_OK) != 0 &&
        std::system(("sox -V1 -r 44100 -c 2 -n -b 16 -t wav - synth 10 sine 440 pinknoise gain -9 | ffmpeg -nostdin -v error -y -f wav "
                     "-i - -c:a libmp3lame -b:a 192k '" + path + "'").c_str()) != 0) {
        state.SkipWithError("cannot make the MP3");
        return;
    }
    int64_t frames = 0;
    for (auto _ : state) {
        FFmpegImporter::Failure failure;
        auto decoder = FFmpegImporter::openFile(path, "mp3", &failure);
        std::vector<std::vector<float>> planes;
        bool more = decoder != nullptr;
        while (more) {
            more = decoder->decode(planes, 32768);
            benchmark::DoNotOptimize(planes.data());
        }
        frames = decoder ? decoder->framesDecoded() : 0;
    }
    state.SetItemsProcessed(state.iterations() * frames);
}
BENCHMARK(BM_DecodeMp3Seconds)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    compareWithFfmpeg();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
