#pragma once
// A whole spectrogram picture of a range of tracks, made at once on the calling
// thread (and helpers): the command-line tool's picture. Each track gets a band
// of rows, top to bottom, drawn column by column as the editor's view draws them.
#include <cstdint>
#include <string>
#include <vector>

#include "document/AudioTrack.h"
#include "spectrogram/SpectrogramPicture.h"

namespace aurovel {

struct SpectrogramImageOptions {
    int64_t startFrame = 0;
    int64_t endFrame = 0;   // exclusive
    int width = 1200;
    int height = 400;
    int windowSize = 2048;
    bool logFrequency = false;
    DecibelRange range;
    double sampleRate = 44100.0;
    int threads = 0;   // 0: as many as the machine has, at most 4
};

struct RgbImage {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;   // 0xRRGGBB, rows top to bottom
};

// False (with `error`) for a size or range that cannot be drawn.
bool renderSpectrogramImage(const TrackList& tracks, const SpectrogramImageOptions& options, RgbImage& image,
                            std::string* error = nullptr);

// The rows [top, bottom) of band `index` of `count` in an image `height` rows high.
void bandRows(int height, int count, int index, int& top, int& bottom);

// Writes the image as an 8-bit RGB PNG, atomically (the old file stays until the
// new one is complete). False with `error` saying why.
bool writePng(const std::string& path, const RgbImage& image, std::string* error = nullptr);

} // namespace aurovel
