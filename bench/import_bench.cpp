// The MP3 decode loop alone. Opening a whole MP3 as a document against ffmpeg
// is timed by scripts/bench.py.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/ffmpeg/FFmpegImporter.h"

using namespace aurovel;

namespace {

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
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
