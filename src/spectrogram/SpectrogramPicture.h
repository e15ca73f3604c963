#pragma once
// Turning spectrogram columns into pixels: the colour map, the frequency axis
// (linear or logarithmic) and the mapping of a column's bins to the rows of a
// band. Shared by the editor's view and the command-line picture, so both draw
// the same thing.
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace aurovel {

// A dark-to-bright map (black, purple, red, orange, pale yellow) whose
// luminance rises all the way, so that it also reads in grey.
class SpectrogramColorMap {
public:
    static constexpr int kSize = 256;
    // 0xRRGGBB for a level in 0 .. 1 (clamped; NaN reads as 0).
    static uint32_t colorForLevel(double level);
    static const std::array<uint32_t, kSize>& table();
    // Relative luminance (Rec. 709, linear light) of a 0xRRGGBB colour, 0 .. 1.
    static double luminance(uint32_t rgb);
    // The colour drawn where a column is not computed yet.
    static constexpr uint32_t kPendingColor = 0x808080;
};

// Frequencies against rows: row 0 is the top of a band of `rows` rows and holds
// the highest frequency (half the sample rate); the bottom row holds 0 Hz on a
// linear axis and kLowestFrequency on a logarithmic one.
class FrequencyAxis {
public:
    static constexpr double kLowestFrequency = 20.0;
    FrequencyAxis(double sampleRate, bool logarithmic, double rows);

    double top() const { return mTop; }
    double bottom() const { return mBottom; }
    bool logarithmic() const { return mLog; }
    double rows() const { return mRows; }
    // The frequency at y (0 = top edge of the band, rows = bottom edge).
    double frequencyAtY(double y) const;
    double yAtFrequency(double hertz) const;

    struct Tick {
        double y;
        double hertz;
        std::string label;   // "500", "1k", "2.5k", "10k"
    };
    // Labelled frequencies at least `minSpacing` rows apart, from the bottom up.
    std::vector<Tick> ticks(double minSpacing) const;
    static std::string label(double hertz);

private:
    double mRate;
    bool mLog;
    double mRows;
    double mTop;
    double mBottom;
};

// The bins [first, last] each row of a band shows: the bins whose centres lie in
// the row's frequency span, or the nearest bin when none does.
std::vector<std::pair<int, int>> rowBins(const FrequencyAxis& axis, int rows, int windowSize, double sampleRate);

struct DecibelRange {
    double minDb = -100.0;
    double maxDb = 0.0;
};

// Writes one column of a band: row r gets the colour of the largest value among
// its bins, mapped through the range. `pixels` points at the column's top pixel
// (0xRRGGBB words) and `stride` is the distance between rows in words. A null
// column (not computed yet) is drawn in kPendingColor.
void renderColumn(const float* decibels, const std::vector<std::pair<int, int>>& rows, const DecibelRange& range,
                  uint32_t* pixels, int stride);

} // namespace aurovel
