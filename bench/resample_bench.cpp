// Sample-rate conversion 44.1 kHz -> 48 kHz against sox.
//
// Makes a ten-minute stereo 16-bit AIFF with sox (in AUROVEL_BENCH_DIR or the system
// temporary folder), converts it to 48 kHz with our converter (document source ->
// sample-rate converter -> raw interleaved floats on disk) and with
// `sox IN -t f32 OUT rate -v 48000` (the same very-high-quality setting and the
// same output format), and prints both times and the ratio. Wall-clock and CPU
// times are both given: the wall clock includes the disk, the CPU time does not
// depend on what else the machine is doing.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "datasource/DocumentSource.h"
#include "datasource/SampleRateConverter.h"
#include "document/SoundDocument.h"
#include "foundation/Log.h"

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

// Our chain, from opening the file to the last byte written; frames written in `frames`.
Times convertWithOurs(const std::string& in, const std::string& out, int64_t& frames)
{
    Times t;
    const double wall = now();
    const double cpu = processCpu();
    auto document = std::make_shared<SoundDocument>();
    std::string error;
    if (!document->readFromFile(in, "", &error)) {
        std::printf("cannot open %s: %s\n", in.c_str(), error.c_str());
        return t;
    }
    const auto channels = static_cast<int32_t>(document->countOfTracks());
    auto converter = std::make_shared<SampleRateConverter>(document->sampleRate(), 48000.0, channels);
    converter->setSource(std::make_shared<DocumentSource>(document));
    FILE* file = std::fopen(out.c_str(), "wb");
    if (!file) return t;
    std::vector<float> interleaved;
    frames = 0;
    for (;;) {
        TrackData* block = converter->requestDataWithNumFrames(16384);
        if (!block || block->empty() || (*block)[0].empty()) break;
        const size_t n = (*block)[0].size();
        interleaved.resize(n * block->size());
        for (size_t c = 0; c < block->size(); ++c)
            for (size_t i = 0; i < n; ++i) interleaved[i * block->size() + c] = (*block)[c][i];
        std::fwrite(interleaved.data(), sizeof(float), interleaved.size(), file);
        frames += static_cast<int64_t>(n);
    }
    std::fclose(file);
    t.wall = now() - wall;
    t.cpu = processCpu() - cpu;
    return t;
}

Times convertWithSox(const std::string& in, const std::string& out)
{
    Times t;
    const double wall = now();
    const double cpu = childrenCpu();
    const std::string command = "sox '" + in + "' -t f32 '" + out + "' rate -v 48000";
    if (std::system(command.c_str()) != 0) {
        std::printf("sox failed\n");
        return t;
    }
    t.wall = now() - wall;
    t.cpu = childrenCpu() - cpu;
    return t;
}

void compareWithSox()
{
    const char* dir = std::getenv("AUROVEL_BENCH_DIR");
    const std::string folder = dir ? dir : "/tmp";
    const std::string in = folder + "/aurovel-bench-10min.aif";
    const std::string oursOut = folder + "/aurovel-bench-ours-48k.f32";
    const std::string soxOut = folder + "/aurovel-bench-sox-48k.f32";
    if (access(in.c_str(), R_OK) != 0) {
        std::printf("making %s (ten minutes, stereo, 16-bit, 44100 Hz)...\n", in.c_str());
        const std::string make = "sox -n -r 44100 -b 16 -c 2 '" + in + "' synth 600 sine 440 sine 660 gain -6";
        if (std::system(make.c_str()) != 0) {
            std::printf("sox failed; skipping the comparison\n");
            return;
        }
    }
    if (std::system(("cat '" + in + "' > /dev/null").c_str()) != 0) return;

    // The "SRC input" lines at the end of the stream are not part of the measure.
    LogCapture quiet;
    // Alternate the two, three rounds each, and keep the best of each.
    Times ours{1e30, 1e30}, sox{1e30, 1e30};
    int64_t frames = 0;
    for (int round = 0; round < 3; ++round) {
        const Times a = convertWithOurs(in, oursOut, frames);
        const Times b = convertWithSox(in, soxOut);
        ours = {std::min(ours.wall, a.wall), std::min(ours.cpu, a.cpu)};
        sox = {std::min(sox.wall, b.wall), std::min(sox.cpu, b.cpu)};
    }
    std::printf("44.1 -> 48 kHz, 10 min stereo 16-bit AIFF to raw 32-bit float (%lld frames out), best of 3\n",
                static_cast<long long>(frames));
    std::printf("  ours (document -> converter, VHQ): %6.3f s wall, %6.3f s CPU\n", ours.wall, ours.cpu);
    std::printf("  sox IN -t f32 OUT rate -v 48000:   %6.3f s wall, %6.3f s CPU\n", sox.wall, sox.cpu);
    std::printf("  ratio ours / sox:                  %6.2f wall, %6.2f CPU\n\n", ours.wall / sox.wall,
                ours.cpu / sox.cpu);
    std::remove(oursOut.c_str());
    std::remove(soxOut.c_str());
}

// The converter alone, on a sine in memory: frames of 48 kHz output per second.
void BM_ConvertStereo44100To48000(benchmark::State& state)
{
    class Sine : public DataSource {
    public:
        TrackData* requestDataWithNumFrames(int32_t n) override
        {
            mData.resize(2);
            for (auto& track : mData) {
                track.resize(static_cast<size_t>(n));
                for (int32_t i = 0; i < n; ++i) track[i] = 0.5f * static_cast<float>((mPhase + i) % 100) / 100.0f;
            }
            mPhase += n;
            return &mData;
        }

    private:
        TrackData mData;
        int64_t mPhase = 0;
    };
    auto converter = std::make_shared<SampleRateConverter>(44100.0, 48000.0, 2);
    converter->setSource(std::make_shared<Sine>());
    const auto block = static_cast<int32_t>(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(converter->requestDataWithNumFrames(block));
    state.SetItemsProcessed(state.iterations() * block);
}
BENCHMARK(BM_ConvertStereo44100To48000)->Arg(512)->Arg(4096)->Arg(16384);

} // namespace

int main(int argc, char** argv)
{
    compareWithSox();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
