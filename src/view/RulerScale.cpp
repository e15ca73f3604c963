/*
 * Chooses a tick unit and a subdivision count for each ruler style from how much time a fixed
 * pixel span covers, then lays out labelled ticks over the visible range. forView() dispatches on
 * the units code to the unit tables and builds ticks through addTicks(). The other helpers place
 * labels without overlap, name track bands and label amplitude guides.
 */
#include "view/RulerScale.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <iterator>

#include "foundation/Log.h"
#include "view/TimeFormatter.h"
#include "view/ViewGeometry.h"

namespace aurovel {

namespace {

std::string decimalLabel(double value, double unit)
{
    // A unit of 0.05 gives two decimals, 0.005 gives three, and 1 or more gives none.
    const int decimals = unit < 0.01 ? 3 : unit < 0.1 ? 2 : unit < 1.0 ? 1 : 0;
    char format[16];
    std::snprintf(format, sizeof format, "%%1.%df", decimals);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

// Steps k * unit from the one at or before `from` to the one at or after `to`.
template <typename Label>
void addTicks(RulerScale& scale, double from, double to, double unit, double secondsPerStep,
              const ViewGeometry& g, Label label)
{
    if (!(unit > 0.0) || !std::isfinite(unit) || !std::isfinite(from) || !std::isfinite(to)) return;
    // Ticks never start before time 0, and the run stops once kMaxTicks are stored.
    const double first = std::floor(std::max(from, 0.0) / unit);
    const double last = std::ceil(to / unit);
    for (double k = first; k <= last && scale.ticks.size() < RulerScale::kMaxTicks; ++k) {
        const double value = k * unit;   // in the ruler's own counting unit
        // secondsPerStep turns the ruler's own count, such as frames, into seconds for placement.
        const double t = value * secondsPerStep;
        scale.ticks.push_back({t, g.pixelsFromSeconds(t), label(value)});
    }
}

} // namespace

void RulerScale::timeUnit(double s, double& u, int& d)
{
    static const struct { double below, unit; int divisions; } table[] = {
        {0.0006, 0.001, 10}, {0.003, 0.005, 5}, {0.005, 0.01, 10}, {0.01, 0.05, 5}, {0.09, 0.1, 10},
        {0.2, 0.5, 5},       {1.1, 1, 10},      {5, 5, 5},         {10, 10, 10},    {60, 60, 6},
        {300, 300, 5},       {600, 900, 3},
    };
    // The first row whose bound exceeds s wins: s = 0.02 gives a 0.1 s unit in 10 divisions, and s
    // of 600 or more falls through to an hour in 6.
    for (const auto& row : table) {
        if (s < row.below) {
            u = row.unit;
            d = row.divisions;
            return;
        }
    }
    u = 3600;
    d = 6;
}

void RulerScale::timeFramesUnit(double s, double f, double& u, int& d)
{
    const int fps = static_cast<int>(f);
    // Only exactly 24, 25 or 30 frames per second have tables; any other rate logs and uses s
    // itself with 10 divisions.
    if (static_cast<double>(fps) != f || (fps != 30 && fps != 25 && fps != 24)) {
        Log::write("Unsupported frame rate");
        u = s;
        d = 10;
        return;
    }
    // Example: at 25 fps, s = 0.05 passes the 0.027 bound and gets 5 frames, 0.2 s, in 5
    // divisions.
    const double third = fps == 30 ? 0.02 : fps == 25 ? 0.027 : 0.03;
    if (s < 0.001) { u = 1.0 / (10 * f); d = 10; }
    else if (s < 0.004) { u = 1.0 / (2 * f); d = 5; }
    else if (s < third) { u = 1.0 / f; d = 2; }
    else if (s < 0.1) { u = (fps == 24 ? 6.0 : 5.0) / f; d = fps == 24 ? 6 : 5; }
    else if (s < 0.2) {
        if (fps == 30) { u = 10.0 / f; d = 10; }
        else { u = 1.0; d = fps == 25 ? 5 : 6; }
    }
    else if (s < 0.3) {
        if (fps == 30) { u = 15.0 / f; d = 3; }
        else { u = 1.0; d = fps == 25 ? 5 : 6; }
    }
    else if (s < 1) { u = 1.0; d = fps == 25 ? 5 : 6; }
    else if (s < 5) { u = 5; d = 5; }
    else if (s < 10) { u = 10; d = 10; }
    else if (s < 60) { u = 60; d = 6; }
    else if (s < 600) { u = 600; d = 10; }
    else { u = 3600; d = 6; }
}

void RulerScale::feetFramesUnit(double k, double& u, int& d)
{
    const double foot = 2.0 / 3.0;
    if (k >= 0.2) {
        // From 0.2 feet up, the unit is the power of ten at or above k, in feet: k = 0.3 gives one
        // foot split into 16, and k = 3 gives ten feet split into 10. The 1e-12 absorbs rounding
        // in pow.
        u = std::pow(10.0, std::ceil(std::log10(k))) * foot;
        d = (u <= foot + 1e-12) ? (k > 0.5 ? 8 : 16) : 10;
        return;
    }
    if (k > 0.1) { u = 1.0 / 3.0; d = 8; }
    else if (k > 0.06) { u = 1.0 / 6.0; d = 4; }
    else if (k > 0.03) { u = 1.0 / 12.0; d = 2; }
    else if (k > 0.015) { u = 1.0 / 24.0; d = 4; }
    else if (k > 0.01) { u = 1.0 / 48.0; d = 5; }
    else { u = 1.0 / 240.0; d = 10; }
}

bool RulerScale::isHalfTick(int i, int d)
{
    // With 3 or 5 divisions every index qualifies; with an even count only the middle one does,
    // such as i = 5 of 10; other odd counts never qualify.
    return d == 3 || d == 5 || (d % 2 == 0 && i == d / 2);
}

std::vector<double> RulerScale::labelPositions(const std::vector<double>& tickX, const std::vector<double>& labelWidth,
                                               double rulerWidth)
{
    constexpr double kInset = 2.0;
    constexpr double kGap = 4.0;
    std::vector<double> positions(tickX.size(), std::nan(""));
    double previousRight = -HUGE_VAL;
    for (size_t i = 0; i < tickX.size() && i < labelWidth.size(); ++i) {
        const double w = labelWidth[i];
        double x = tickX[i] + kInset;
        // Labels start 2 pixels right of their tick but are pulled back inside the ruler; a label
        // that would come within 4 pixels of the previous one keeps NaN.
        x = std::min(x, rulerWidth - kInset - w);
        x = std::max(x, kInset);
        // Ticks off the ruler get no label; nor does one with no room left.
        if (tickX[i] < 0.0 || tickX[i] > rulerWidth || x < previousRight + kGap || x + w > rulerWidth) continue;
        positions[i] = x;
        previousRight = x + w;
    }
    return positions;
}

int RulerScale::trackNamePixels(double bandHeight, int preferred)
{
    // Bands under 7 pixels, or NaN, get no name; a 12.5-pixel band allows at most 11.
    if (!(bandHeight >= 7.0)) return 0;
    return std::min(preferred, static_cast<int>(std::floor(bandHeight)) - 1);
}

RulerScale RulerScale::forView(int units, const ViewGeometry& g)
{
    RulerScale scale;
    if (!(g.width() > 0.0)) return scale;
    const double start = g.revealedStartTime();
    const double end = g.revealedEndTime();
    const double rate = g.sampleRate();
    const double zoom = g.zoom();
    double u = 0.0;
    int d = 10;

    switch (units) {
    case 1: {
        timeUnit(g.secondsFromPixels(50), u, d);
        TimeFormatter formatter;
        formatter.setUnits(units);
        formatter.setPrecision(std::min(u, 1.0));
        addTicks(scale, start, end, u, 1.0, g, [&](double t) { return formatter.stringWithTime(t); });
        break;
    }
    case 2: {
        // The power of ten at or below 500 × zoom / rate: 100 frames per pixel at 44100 Hz gives
        // 1.13 and a 1 s unit.
        u = std::pow(10.0, std::floor(std::log10(500.0 * zoom / rate)));
        d = 10;
        if (g.pixelsFromSeconds(u) > 200.0) {
            u /= 2.0;
            d = 5;
        }
        addTicks(scale, start, end, u, 1.0, g, [&](double t) { return decimalLabel(t, u); });
        break;
    }
    case 3: {
        // Counts in frames: zoom 20 gives 1400 frames for 70 pixels, rounded up to 10000, which
        // spans 500 pixels and is therefore halved to 5000 in 5 divisions.
        u = std::pow(10.0, std::ceil(std::log10(zoom * 70.0)));   // frames
        d = 10;
        if (u / zoom > 200.0) {
            u /= 2.0;
            d = 5;
        }
        // From 1000 frames up, labels are in thousands with a k suffix; from a million up, they
        // are in millions with m.
        const double divisor = u >= 1000000.0 ? 1000000.0 : u >= 1000.0 ? 1000.0 : 1.0;
        const char* suffix = u >= 1000000.0 ? "m" : u >= 1000.0 ? "k" : "";
        // The range comes from the view's pixel origin and width converted to frames, and this
        // case returns early because its unit and width are derived from frames.
        const double fromFrames = g.originX() * zoom;
        const double toFrames = (g.originX() + g.width()) * zoom;
        addTicks(scale, fromFrames, toFrames, u, 1.0 / rate, g, [&](double frame) {
            return TimeFormatter::groupedNumber(frame / divisor, 0, 0) + suffix;
        });
        scale.unit = u / rate;
        scale.width = u / zoom;
        scale.divisions = d;
        return scale;
    }
    case 4:
    case 5:
    case 6: {
        const double fps = units == 4 ? 30.0 : units == 5 ? 25.0 : 24.0;
        timeFramesUnit(g.secondsFromPixels(80), fps, u, d);
        const bool subFrame = u < 1.0 / fps;
        TimeFormatter formatter;
        formatter.setUnits(units);
        // Ticks closer than a frame need the tenths to tell them apart.
        formatter.setPrecision(subFrame ? 0.1 : 1.0);
        addTicks(scale, start, end, u, 1.0, g, [&](double t) {
            const double steps = subFrame ? 10.0 * fps : fps;
            // Each tick time snaps to the nearest frame, or to the nearest tenth of a frame for
            // sub-frame units, before formatting.
            return formatter.stringWithTime(std::round(t * steps) / steps, fps);
        });
        break;
    }
    case 7: {
        const double foot = 2.0 / 3.0;
        feetFramesUnit(g.secondsFromPixels(80) / foot, u, d);
        if (u > foot + 1e-12 && g.pixelsFromSeconds(u) > 200.0) {
            u /= 2.0;
            d = 5;
        }
        addTicks(scale, start, end, u, 1.0, g, [&](double t) {
            // A foot is 16 frames at 24 per second: t = 1.5 s is 36 frames, labelled 2' 4 under a
            // unit smaller than a foot and 2' otherwise.
            const double frames = std::round(t * 24.0 * 10.0) / 10.0;
            const double feet = std::floor(frames / 16.0);
            const double frame = std::fmod(frames, 16.0);
            char buffer[64];
            if (u < foot - 1e-12) {
                std::snprintf(buffer, sizeof buffer, u < 1.0 / 24.0 - 1e-12 ? "%1.0f' %1.1f" : "%1.0f' %1.0f", feet, frame);
            } else {
                std::snprintf(buffer, sizeof buffer, "%1.0f'", feet);
            }
            return std::string(buffer);
        });
        break;
    }
    case 8: {
        // Frames at 24 per second: the unit is the power of ten at or above the frames 100 pixels
        // span, halved when one unit exceeds 200 pixels, then converted back to seconds.
        u = std::pow(10.0, std::ceil(std::log10(g.secondsFromPixels(100) * 24.0)));   // frames
        d = 10;
        if (g.pixelsFromSeconds(u / 24.0) > 200.0) {
            u /= 2.0;
            d = 5;
        }
        addTicks(scale, start * 24.0, end * 24.0, u, 1.0 / 24.0, g, [&](double frame) { return decimalLabel(frame, u); });
        scale.unit = u / 24.0;
        scale.width = g.pixelsFromSeconds(u / 24.0);
        scale.divisions = d;
        return scale;
    }
    default: return scale;
    }
    // unit is in seconds, and width is the pixels one unit spans.
    scale.unit = u;
    scale.width = g.pixelsFromSeconds(u);
    scale.divisions = d;
    return scale;
}

std::vector<std::string> RulerScale::trackNames(int numTracks)
{
    std::vector<std::string> names;
    if (numTracks == 1) return {"-"};
    if (numTracks == 2) return {"L", "R"};
    // Beyond two tracks the names pair up: 5 gives 1L 1R 2L 2R 3L, and zero or fewer give none.
    for (int i = 0; i < numTracks; ++i) names.push_back(std::to_string(i / 2 + 1) + (i % 2 == 0 ? "L" : "R"));
    return names;
}

std::vector<std::string> RulerScale::trackNames(int numTracks, uint32_t channelMask)
{
    // Bit i of the mask is the speaker named kSpeakers[i].
    static const char* const kSpeakers[] = {"L",  "R",  "C",   "LFE", "Lb",  "Rb",  "Lc",  "Rc",  "Cb",
                                            "Ls", "Rs", "Tc",  "Tfl", "Tfc", "Tfr", "Tbl", "Tbc", "Tbr"};
    constexpr int kKnown = static_cast<int>(std::size(kSpeakers));
    // Falls back to numbered names when the mask is empty, sets a bit past the 18 known speakers,
    // or disagrees with the track count.
    if (channelMask == 0 || channelMask >> kKnown != 0 || std::popcount(channelMask) != numTracks)
        return trackNames(numTracks);
    // Back speakers without side ones are the surrounds (5.1 as most files name it).
    const bool backAreSurround = (channelMask & 0x30u) != 0 && (channelMask & 0x600u) == 0;
    std::vector<std::string> names;
    for (int bit = 0; bit < kKnown; ++bit) {
        if (!(channelMask & (1u << bit))) continue;
        // Names follow ascending bit order; bits 4 and 5 are Lb and Rb, 9 and 10 are Ls and Rs, so
        // mask 0x3F on 6 tracks reads L R C LFE Ls Rs.
        if (backAreSurround && bit == 4) names.emplace_back("Ls");
        else if (backAreSurround && bit == 5) names.emplace_back("Rs");
        else names.emplace_back(kSpeakers[bit]);
    }
    return names;
}

std::string RulerScale::guideLabel(double amplification)
{
    if (!(amplification > 0.0) || !std::isfinite(amplification)) amplification = 1.0;
    // Gives the level of half scale under this amplification in dB, sign flipped: amplification 1
    // gives 6 and 2 gives 12. Non-positive or non-finite amplification counts as 1, and the clamp
    // keeps the int cast in range.
    const double db = std::round(20.0 * std::log10(0.5 / amplification));
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%i", static_cast<int>(std::clamp(-db, -1000.0, 1000.0)));
    return buffer;
}

std::string RulerScale::scaleLabel(double amplification)
{
    if (!std::isfinite(amplification)) amplification = 1.0;
    char buffer[64];
    // Prints a whole-number factor: 1.6 reads 2x, and a non-finite value reads 1x.
    std::snprintf(buffer, sizeof buffer, "%1.0fx", amplification);
    return buffer;
}

} // namespace aurovel
