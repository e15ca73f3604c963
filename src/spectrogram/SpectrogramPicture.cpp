/*
 * Turns decibel columns into pixels. makeTable() interpolates the key colours into a lookup table
 * that is built once, on first use. FrequencyAxis maps rows to frequencies, linearly or
 * logarithmically, and places labelled ticks. rowBins() uses the axis to give each row a range of
 * FFT bins. renderColumn() takes the loudest bin in each range and picks its colour from where
 * that value falls in the dB range.
 */
#include "spectrogram/SpectrogramPicture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace aurovel {

namespace {

// Key colours at levels 0, 0.1, ... 1.0; the table interpolates between them.
constexpr uint32_t kKeys[] = {0x000004, 0x160b39, 0x420a68, 0x6a176e, 0x932667, 0xbc3754,
                              0xdd513a, 0xf37819, 0xfca50a, 0xf6d746, 0xfcffa4};

std::array<uint32_t, SpectrogramColorMap::kSize> makeTable()
{
    std::array<uint32_t, SpectrogramColorMap::kSize> table{};
    constexpr int keys = static_cast<int>(std::size(kKeys));
    for (int i = 0; i < SpectrogramColorMap::kSize; ++i) {
        // Entry i sits at (keys-1)·i/(kSize-1) along the keys. k is capped at keys-2, so the last
        // entry uses f = 1 between the final two keys instead of reading past the end.
        const double position = static_cast<double>(i) / (SpectrogramColorMap::kSize - 1) * (keys - 1);
        const int k = std::min(static_cast<int>(position), keys - 2);
        const double f = position - k;
        uint32_t rgb = 0;
        for (int shift = 16; shift >= 0; shift -= 8) {
            const double a = (kKeys[k] >> shift) & 0xff;
            const double b = (kKeys[k + 1] >> shift) & 0xff;
            // Each 8-bit channel is interpolated on its own and rounded.
            rgb |= static_cast<uint32_t>(std::lround(a + (b - a) * f)) << shift;
        }
        table[static_cast<size_t>(i)] = rgb;
    }
    return table;
}

double linearLight(double c)
{
    c /= 255.0;
    // Decodes an 8-bit sRGB value to linear light.
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

} // namespace

const std::array<uint32_t, SpectrogramColorMap::kSize>& SpectrogramColorMap::table()
{
    // A function-local static is initialised once, and C++11 makes that initialisation safe
    // against concurrent first calls.
    static const auto table = makeTable();
    return table;
}

uint32_t SpectrogramColorMap::colorForLevel(double level)
{
    // NaN and levels at or below 0 map to the first colour.
    if (!(level > 0.0)) return table()[0];
    if (level >= 1.0) return table()[kSize - 1];
    // Picks the nearest table entry.
    return table()[static_cast<size_t>(level * (kSize - 1) + 0.5)];
}

double SpectrogramColorMap::luminance(uint32_t rgb)
{
    // Relative luminance, using the sRGB (Rec. 709) weights on linear channels.
    return 0.2126 * linearLight((rgb >> 16) & 0xff) + 0.7152 * linearLight((rgb >> 8) & 0xff) +
           0.0722 * linearLight(rgb & 0xff);
}

FrequencyAxis::FrequencyAxis(double sampleRate, bool logarithmic, double rows)
    : mRate(std::isfinite(sampleRate) && sampleRate > 0 ? sampleRate : 44100.0), mLog(logarithmic),
      mRows(std::isfinite(rows) && rows > 0 ? rows : 1.0)
{
    // The top of the axis is the Nyquist frequency.
    mTop = mRate / 2.0;
    // A logarithmic axis needs a bottom above 0; below 40 Hz of top there is no room for one.
    if (mLog && mTop <= 2.0 * kLowestFrequency) mLog = false;
    mBottom = mLog ? kLowestFrequency : 0.0;
}

double FrequencyAxis::frequencyAtY(double y) const
{
    const double t = 1.0 - y / mRows;   // 0 at the bottom edge, 1 at the top
    // On a log axis the frequency moves geometrically; e.g. with a 20 Hz bottom and 22050 Hz top,
    // t = 0.5 gives about 664 Hz.
    if (mLog) return mBottom * std::pow(mTop / mBottom, t);
    return mBottom + (mTop - mBottom) * t;
}

double FrequencyAxis::yAtFrequency(double hertz) const
{
    double t;
    // Frequencies at or below 0 are raised to a tiny positive value so the log stays finite. They
    // land far below the bottom edge.
    if (mLog) t = std::log(std::max(hertz, 1e-9) / mBottom) / std::log(mTop / mBottom);
    else t = (hertz - mBottom) / (mTop - mBottom);
    return (1.0 - t) * mRows;
}

std::string FrequencyAxis::label(double hertz)
{
    char text[32];
    if (hertz >= 1000.0) {
        const double k = hertz / 1000.0;
        // Whole kilohertz print bare (2000 gives "2k"), and others print with three significant
        // digits (1500 gives "1.5k").
        if (std::fabs(k - std::round(k)) < 1e-9) std::snprintf(text, sizeof text, "%.0fk", k);
        else std::snprintf(text, sizeof text, "%.3gk", k);
    } else {
        std::snprintf(text, sizeof text, "%.0f", hertz);
    }
    return text;
}

std::vector<FrequencyAxis::Tick> FrequencyAxis::ticks(double minSpacing) const
{
    std::vector<Tick> ticks;
    std::vector<double> candidates;
    if (mLog) {
        // 1, 2, 5 in every decade from 20 Hz up.
        for (double decade = 10.0; decade <= mTop; decade *= 10.0)
            for (double m : {1.0, 2.0, 5.0})
                if (decade * m >= mBottom && decade * m <= mTop) candidates.push_back(decade * m);
    } else {
        // The smallest step of 1, 2 or 5 times a power of ten that keeps the spacing.
        const double hertzPerRow = (mTop - mBottom) / mRows;
        double step = 1.0;
        for (double decade = 1.0;; decade *= 10.0) {
            bool found = false;
            for (double m : {1.0, 2.0, 5.0}) {
                // E.g. 22050 Hz over 400 rows is about 55 Hz per row. At minSpacing 20 the step
                // must reach 1102.5 Hz, so 1000 fails and the step is 2000.
                if (decade * m / hertzPerRow >= minSpacing) {
                    step = decade * m;
                    found = true;
                    break;
                }
            }
            // If no step fits, the search gives up after the 1e7 decade and leaves the step at 1
            // Hz.
            if (found || decade > 1e7) break;
        }
        for (double f = step; f <= mTop; f += step) candidates.push_back(f);
    }
    double lastY = mRows + minSpacing;   // the bottom edge keeps room for a label
    for (double f : candidates) {
        const double y = yAtFrequency(f);
        // Candidates rise in frequency, so y falls. Once one is above the top edge, every later
        // one is too.
        if (y < 0.0) break;
        // A tick closer than minSpacing to the last kept one is skipped.
        if (lastY - y < minSpacing) continue;
        ticks.push_back({y, f, label(f)});
        lastY = y;
    }
    return ticks;
}

std::vector<std::pair<int, int>> rowBins(const FrequencyAxis& axis, int rows, int windowSize, double sampleRate)
{
    std::vector<std::pair<int, int>> bins;
    if (rows <= 0 || windowSize <= 0 || !(sampleRate > 0)) return bins;
    const int lastBin = windowSize / 2;
    const double hertzPerBin = sampleRate / windowSize;
    bins.reserve(static_cast<size_t>(rows));
    for (int r = 0; r < rows; ++r) {
        // Row r spans y from r to r + 1. Frequency falls as y grows, so the row's top edge gives
        // the higher bin position.
        const double high = axis.frequencyAtY(r) / hertzPerBin;        // top edge of the row
        const double low = axis.frequencyAtY(r + 1.0) / hertzPerBin;   // bottom edge
        int first = static_cast<int>(std::ceil(low));
        int last = static_cast<int>(std::ceil(high)) - 1;
        // The top row's high edge is exactly lastBin, and ceil(high) - 1 would leave that Nyquist
        // bin out, so it is included here.
        if (r == 0) last = lastBin;
        // A row narrower than one bin gets the bin nearest its centre; e.g. low 10.2, high 10.6
        // give first 11 and last 10, so both become bin 10.
        if (last < first) first = last = static_cast<int>(std::lround((low + high) / 2.0));
        bins.emplace_back(std::clamp(first, 0, lastBin), std::clamp(last, 0, lastBin));
    }
    return bins;
}

void renderColumn(const float* decibels, const std::vector<std::pair<int, int>>& rows, const DecibelRange& range,
                  uint32_t* pixels, int stride)
{
    if (!decibels) {
        // A null column paints every row in the pending colour.
        for (size_t r = 0; r < rows.size(); ++r) pixels[r * static_cast<size_t>(stride)] = SpectrogramColorMap::kPendingColor;
        return;
    }
    const auto& table = SpectrogramColorMap::table();
    const double span = range.maxDb - range.minDb;
    // An empty or inverted range gives a scale of 0, so every value maps to the first colour.
    const double scale = span > 0 ? (SpectrogramColorMap::kSize - 1) / span : 0.0;
    for (size_t r = 0; r < rows.size(); ++r) {
        float value = decibels[rows[r].first];
        // Taking the maximum over the row's bins keeps a narrow peak from being lost.
        for (int k = rows[r].first + 1; k <= rows[r].second; ++k) value = std::max(value, decibels[k]);
        const double index = (value - range.minDb) * scale + 0.5;
        // Values below minDb clamp to the first entry and values above maxDb to the last. The +0.5
        // added earlier rounds to the nearest entry.
        const int i = index <= 0.0 ? 0 : index >= SpectrogramColorMap::kSize - 1 ? SpectrogramColorMap::kSize - 1
                                                                               : static_cast<int>(index);
        pixels[r * static_cast<size_t>(stride)] = table[static_cast<size_t>(i)];
    }
}

} // namespace aurovel
