// IMA 4:1 encoding of ten minutes of stereo against ffmpeg.
//
// Makes a ten-minute stereo 16-bit 44.1 kHz WAVE file with sox (in
// AUROVEL_BENCH_DIR or the system temporary folder), then saves it as IMA 4:1
// AIFF-C through our writer (open the document, encode through the converter,
// write beside the target and rename) and with
// `ffmpeg -i IN -c:a adpcm_ima_qt OUT.aifc`, and prints both times and the
// ratio. Wall-clock and CPU times are both given; the CPU time does not depend on
// what else the machine is doing. The decoding of the result on opening is
// measured the same way against `ffmpeg -i IN.aifc -f f32le`.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

#include "codec/AudioConverterSource.h"
#include "codec/AudioConverterWrapper.h"
#include "document/SoundDocument.h"
#include "file/AifcFile.h"
#include "foundation/Log.h"

using namespace aurovel;

namespace {

struct Times {
    double wall = 1e30;
    double cpu = 1e30;
    void keepBest(const Times& t)
    {
        wall = std::min(wall, t.wall);
        cpu = std::min(cpu, t.cpu);
    }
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

// Opening IN and saving it as IMA 4:1 AIFF-C, as `aurovel-cli convert` does.
Times encodeWithOurs(const std::string& in, const std::string& out)
{
    Times t;
    const double wall = now();
    const double cpu = processCpu();
    SoundDocument document;
    std::string error;
    if (!document.readFromFile(in, "", &error)) {
        std::printf("cannot open %s: %s\n", in.c_str(), error.c_str());
        return t;
    }
    document.setMetadata(metadataWith(document.metadata(), AifcFile::kCompressionTypeKey, "ima4"));
    if (!document.writeToFile(out, "AIFF-C Audio", &error)) {
        std::printf("cannot save %s: %s\n", out.c_str(), error.c_str());
        return t;
    }
    t.wall = now() - wall;
    t.cpu = processCpu() - cpu;
    return t;
}

// Opening an IMA 4:1 file: decoding into the document's temporary files.
Times decodeWithOurs(const std::string& in)
{
    Times t;
    const double wall = now();
    const double cpu = processCpu();
    {
        SoundDocument document;
        std::string error;
        if (!document.readFromFile(in, "", &error)) {
            std::printf("cannot open %s: %s\n", in.c_str(), error.c_str());
            return t;
        }
    }
    t.wall = now() - wall;
    t.cpu = processCpu() - cpu;
    return t;
}

Times runTool(const std::string& command)
{
    Times t;
    const double wall = now();
    const double cpu = childrenCpu();
    if (std::system(command.c_str()) != 0) {
        std::printf("failed: %s\n", command.c_str());
        return t;
    }
    t.wall = now() - wall;
    t.cpu = childrenCpu() - cpu;
    return t;
}

void print(const char* what, const Times& ours, const Times& theirs, const char* oursName, const char* theirName)
{
    std::printf("%s, best of 3\n", what);
    std::printf("  %-44s %6.3f s wall, %6.3f s CPU\n", oursName, ours.wall, ours.cpu);
    std::printf("  %-44s %6.3f s wall, %6.3f s CPU\n", theirName, theirs.wall, theirs.cpu);
    std::printf("  %-44s %6.2f wall, %6.2f CPU\n\n", "ratio ours / ffmpeg:", ours.wall / theirs.wall,
                ours.cpu / theirs.cpu);
}

void compareWithFfmpeg()
{
    const char* dir = std::getenv("AUROVEL_BENCH_DIR");
    const std::string folder = dir ? dir : "/tmp";
    const std::string in = folder + "/aurovel-bench-10min.wav";
    const std::string oursOut = folder + "/aurovel-bench-ours-ima4.aifc";
    const std::string ffmpegOut = folder + "/aurovel-bench-ffmpeg-ima4.aifc";
    if (access(in.c_str(), R_OK) != 0) {
        std::printf("making %s (ten minutes, stereo, 16-bit, 44100 Hz)...\n", in.c_str());
        const std::string make = "sox -n -r 44100 -b 16 -c 2 '" + in + "' synth 600 sine 440 pinknoise gain -6";
        if (std::system(make.c_str()) != 0) {
            std::printf("sox failed; skipping the comparison\n");
            return;
        }
    }
    if (std::system(("cat '" + in + "' > /dev/null").c_str()) != 0) return;

    LogCapture quiet;   // "Save in ..." lines are not part of the measure
    Times ours, ffmpeg, oursDecode, ffmpegDecode;
    for (int round = 0; round < 3; ++round) {
        ours.keepBest(encodeWithOurs(in, oursOut));
        ffmpeg.keepBest(runTool("ffmpeg -v error -y -i '" + in + "' -c:a adpcm_ima_qt '" + ffmpegOut + "'"));
        oursDecode.keepBest(decodeWithOurs(oursOut));
        ffmpegDecode.keepBest(runTool("ffmpeg -v error -y -i '" + ffmpegOut + "' -f f32le - > /dev/null"));
    }
    print("IMA 4:1 encoding, 10 min stereo 16-bit WAVE to AIFF-C", ours, ffmpeg,
          "ours (open, encode, save beside and rename):", "ffmpeg -i IN -c:a adpcm_ima_qt OUT.aifc:");
    print("IMA 4:1 decoding, 10 min stereo AIFF-C", oursDecode, ffmpegDecode,
          "ours (open into temporary sample files):", "ffmpeg -i IN.aifc -f f32le - > /dev/null:");
    std::remove(oursOut.c_str());
    std::remove(ffmpegOut.c_str());
}

// The encoder alone on floats in memory: frames encoded per second.
void BM_EncodeIma4Stereo(benchmark::State& state)
{
    class Sine : public AudioConverterSource {
    public:
        int32_t readRawDataIntoBuffer(const void*& data, uint32_t& ioSize) override
        {
            const size_t frames = ioSize / 8;
            mData.resize(frames * 2);
            for (size_t i = 0; i < frames; ++i) {
                mData[2 * i] = 0.5f * std::sin(0.01f * static_cast<float>(mPhase + i));
                mData[2 * i + 1] = -mData[2 * i];
            }
            mPhase += frames;
            data = mData.data();
            ioSize = static_cast<uint32_t>(frames * 8);
            return 0;
        }

    private:
        std::vector<float> mData;
        size_t mPhase = 0;
    };
    StreamDescription ima(44100.0, 2);
    ima.setFormat(kAudioFormatAppleIMA4);
    ima.useAudioFormatToValidateDescription();
    auto converter = AudioConverterWrapper::converterWithInputFormat(StreamDescription(44100.0, 2), ima);
    converter->setSource(std::make_shared<Sine>());
    std::vector<uint8_t> buffer;
    for (auto _ : state) {
        buffer.resize(131072);
        converter->requestData(buffer);
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetItemsProcessed(state.iterations() * (131072 / 68) * 64);
}
BENCHMARK(BM_EncodeIma4Stereo);

} // namespace

int main(int argc, char** argv)
{
    compareWithFfmpeg();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
