// Spectrogram of a one-hour stereo file to the first complete picture at window
// width (1200 columns), set against `sox FILE -n spectrogram -x 1200`. Three
// ways of ours: the editor's background cache (every column of both tracks
// computed and ready to draw), the command-line picture in memory, and the whole
// `aurovel-cli spectrogram` run (open, draw, write the PNG). Wall-clock medians of
// alternating runs; figures are printed, never asserted.
//
//   spectrogram_bench [FILE]   (default: $AUROVEL_BENCH_DIR or /tmp, made with sox)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "document/SoundDocument.h"
#include "spectrogram/SpectrogramCache.h"
#include "spectrogram/SpectrogramImage.h"

using namespace aurovel;

namespace {

constexpr int kColumns = 1200;
constexpr int kRuns = 3;

double seconds(const std::chrono::steady_clock::time_point& since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double timeCommand(const std::string& command)
{
    const auto start = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "failed: %s\n", command.c_str());
    return seconds(start);
}

} // namespace

int main(int argc, char** argv)
{
    const char* dir = std::getenv("AUROVEL_BENCH_DIR");
    const std::string folder = dir ? dir : "/tmp";
    const std::string path = argc > 1 ? argv[1] : folder + "/aurovel-bench-spectrogram-1h.wav";
    if (access(path.c_str(), R_OK) != 0 &&
        std::system(("sox -V1 -r 44100 -c 2 -n -b 16 '" + path + "' synth 3600 sine 200-8000 pinknoise gain -9").c_str()) != 0) {
        std::fprintf(stderr, "cannot make %s\n", path.c_str());
        return 1;
    }
    const std::string cli = std::string(AUROVEL_CLI_PATH);
    const std::string png = folder + "/aurovel-bench-spectrogram.png";
    const std::string soxPng = folder + "/aurovel-bench-spectrogram-sox.png";

    std::vector<double> cache, image, command, sox;
    for (int run = 0; run < kRuns; ++run) {
        // The editor: a document opened, then both tracks' columns for a window
        // 1200 pixels wide showing the whole hour, computed by the cache's worker.
        {
            const auto start = std::chrono::steady_clock::now();
            SoundDocument document;
            std::string error;
            if (!document.readFromFile(path, "", &error)) {
                std::fprintf(stderr, "%s: %s\n", path.c_str(), error.c_str());
                return 1;
            }
            document.stopCaches();
            SpectrogramCache spectrogram([&document] { return document.tracks(); });
            const double framesPerColumn = static_cast<double>(document.numFrames()) / kColumns;
            std::vector<SpectrogramCache::Column> columns;
            for (uint32_t track = 0; track < document.countOfTracks(); ++track)
                spectrogram.columns(track, framesPerColumn, 2048, 0, kColumns, columns);
            spectrogram.waitUntilIdle(3600);
            cache.push_back(seconds(start));
            size_t ready = 0;
            for (uint32_t track = 0; track < document.countOfTracks(); ++track) {
                spectrogram.columns(track, framesPerColumn, 2048, 0, kColumns, columns);
                for (const auto& c : columns) ready += c ? 1 : 0;
            }
            if (ready != kColumns * document.countOfTracks()) std::fprintf(stderr, "only %zu columns ready\n", ready);
        }
        // The picture in memory, as the command-line tool draws it.
        {
            const auto start = std::chrono::steady_clock::now();
            SoundDocument document;
            document.readFromFile(path, "");
            document.stopCaches();
            SpectrogramImageOptions options;
            options.endFrame = document.numFrames();
            options.width = kColumns;
            options.height = 513;
            options.sampleRate = document.sampleRate();
            RgbImage picture;
            renderSpectrogramImage(*document.tracks(), options, picture);
            image.push_back(seconds(start));
        }
        command.push_back(timeCommand("'" + cli + "' spectrogram '" + path + "' '" + png + "' --width 1200 --height 513"));
        sox.push_back(timeCommand("sox -V1 '" + path + "' -n spectrogram -x 1200 -o '" + soxPng + "'"));
    }
    std::printf("| Work | Seconds (median of %d) | Ratio to sox |\n|---|---|---|\n", kRuns);
    const double s = median(sox);
    std::printf("| editor cache, 1200 columns x 2 tracks | %.3f | %.3f |\n", median(cache), median(cache) / s);
    std::printf("| picture in memory, 1200 x 513 | %.3f | %.3f |\n", median(image), median(image) / s);
    std::printf("| aurovel-cli spectrogram --width 1200 --height 513 | %.3f | %.3f |\n", median(command), median(command) / s);
    std::printf("| sox FILE -n spectrogram -x 1200 | %.3f | 1.000 |\n", s);
    return 0;
}
