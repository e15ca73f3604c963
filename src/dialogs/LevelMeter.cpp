/*
 * Computes the meter's geometry from a decibel scale held in mMinDecibels and mMaxDecibels. It
 * splits the widget bounds into bar and ruler strips, gives a bar's lit width, places a hold
 * marker and its label, builds the ruler's ticks and finds the slices to repaint. litWidth maps a
 * level linearly onto a bar, and holdX, holdLabelX, barDirtyRect and holdDirtyRect all build on
 * it, so they agree on pixel positions. setRange keeps the scale finite with its maximum above its
 * minimum, and every division by the range here relies on that.
 */
#include "dialogs/LevelMeter.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace aurovel {

namespace {
std::string fixed(double value, int decimals)
{
    // Non-finite values are spelled out before formatting, so a silent hold of -infinity reads
    // "-inf" whatever to_chars would write.
    if (!std::isfinite(value)) return value > 0 ? "inf" : value < 0 ? "-inf" : "nan";
    char buffer[64];
    // to_chars writes no terminator, so the string is cut where it stopped, at result.ptr.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    return std::string(buffer, result.ptr);
}
} // namespace

float LevelMeter::decibelsWithScalar(float scalar)
{
    // The negated comparison sends NaN, which fails every comparison, into the silent case along
    // with zero and negatives.
    if (!(scalar > 0.0f)) return -std::numeric_limits<float>::infinity();
    return 20.0f * std::log10(scalar);
}

bool LevelMeter::setRange(double minDecibels, double maxDecibels)
{
    // Equal ends are refused, so the range later divided by is never zero; on refusal the previous
    // scale stays.
    if (!std::isfinite(minDecibels) || !std::isfinite(maxDecibels) || !(maxDecibels > minDecibels)) return false;
    mMinDecibels = minDecibels;
    mMaxDecibels = maxDecibels;
    return true;
}

MeterRect LevelMeter::leftLevelsRect(const MeterRect& b)
{
    // Each bar gets half of what the ruler leaves, and bounds shorter than the ruler give
    // zero-height bars: H = 10 gives h = 0, not -2.
    const double h = std::max(0.0, (b.h - kRulerHeight) / 2.0);
    return {b.x, b.y, b.w, h};
}

MeterRect LevelMeter::rightLevelsRect(const MeterRect& b)
{
    const double h = std::max(0.0, (b.h - kRulerHeight) / 2.0);
    // For H = 100, h is 43, so the left bar covers y to y + 43, the ruler y + 43 to y + 57, and
    // this bar y + 57 to y + 100.
    return {b.x, b.y + h + kRulerHeight, b.w, h};
}

MeterRect LevelMeter::rulerRect(const MeterRect& b)
{
    const double h = std::max(0.0, (b.h - kRulerHeight) / 2.0);
    return {b.x, b.y + h, b.w, kRulerHeight};
}

double LevelMeter::litWidth(double width, double decibels) const
{
    // clamp would pass NaN through unchanged, so NaN is set to the minimum first and lights
    // nothing; clamp already brings -infinity to the minimum.
    if (std::isnan(decibels)) decibels = mMinDecibels;
    const double v = std::clamp(decibels, mMinDecibels, mMaxDecibels);
    // The mapping is linear in decibels: on the default -60..0 scale, a 200-pixel bar at -15 dB
    // lights 200 × 45 / 60 = 150 pixels.
    return width * (v - mMinDecibels) / (mMaxDecibels - mMinDecibels);
}

double LevelMeter::holdX(const MeterRect& bar, double decibels) const
{
    return bar.x + litWidth(bar.w, decibels);
}

double LevelMeter::holdLabelX(const MeterRect& bar, double decibels, double labelWidth) const
{
    const double p = holdX(bar, decibels);
    double x = p + 1.0;
    // Example: a bar from 0 to 200, a label of width 40 and a marker at 190. Then 191 + 40 passes
    // 198, so x = min(147, 158) = 147 and the label ends 3 pixels left of the marker.
    if (x + labelWidth > bar.x + bar.w - 2.0) x = std::min(p + 1.0 - (labelWidth + 4.0), bar.x + bar.w - labelWidth - 2.0);
    return x;
}

std::string LevelMeter::holdLabel(double decibels)
{
    return fixed(decibels, 1);
}

double LevelMeter::rulerStep(double rulerWidth) const
{
    const double range = mMaxDecibels - mMinDecibels;
    const double usable = rulerWidth - 2.0;
    // Example: range 60 and width 202 give 200 usable pixels. Steps of 6 and 12 put labels 20 and
    // 40 pixels apart, and 24 gives 80, so the step is 24.
    double step = 6.0;
    // Ends for any width: no room, or a step beyond the whole scale.
    if (usable <= 0.0) return range * 2.0;
    while (usable * step / range < 48.0 && step <= range) step *= 2.0;
    return step;
}

std::vector<RulerTick> LevelMeter::rulerTicks(const MeterRect& ruler) const
{
    std::vector<RulerTick> ticks;
    const double range = mMaxDecibels - mMinDecibels;
    const double usable = ruler.w - 2.0;
    const double step = rulerStep(ruler.w);
    // No ticks are made unless the step is below the whole range; the doubled range that rulerStep
    // returns for a ruler with no room also ends here.
    if (usable <= 0.0 || !(step < range)) return ticks;
    // The small epsilon keeps an exact multiple from losing its last tick to rounding. 60 / 12
    // gives 5 steps and six ticks; 60 / 24 = 2.5 floors to 2, giving ticks at 0, -24 and -48.
    const auto count = static_cast<int>(std::floor(range / step + 1e-9));
    for (int i = 0; i <= count; ++i) {
        const double db = mMaxDecibels - i * step;
        RulerTick tick;
        tick.decibels = db;
        // Ticks run down from the maximum, and one pixel is kept free at each end, so the maximum
        // sits at ruler.x + 1 + usable.
        tick.x = (db - mMinDecibels) / range * usable + ruler.x + 1.0;
        // -0 compares equal to 0 and is replaced by it, so the zero tick is never labelled "-0".
        tick.label = fixed(db == 0.0 ? 0.0 : db, 0);
        ticks.push_back(tick);
    }
    // The last tick is the lowest level, so the unit appears once, at the left end.
    if (!ticks.empty()) ticks.back().label += " dB";
    return ticks;
}

MeterRect LevelMeter::barDirtyRect(const MeterRect& bar, double oldDecibels, double newDecibels) const
{
    const double a = litWidth(bar.w, oldDecibels);
    const double b = litWidth(bar.w, newDecibels);
    // Equal lit widths mean nothing changed on screen, so the rect has zero width at the bar's
    // left edge.
    if (a == b) return {bar.x, bar.y, 0.0, bar.h};
    // The slice runs from half a pixel before the shorter lit end to one pixel past the longer
    // one, clipped to the bar. Lit widths 100 and 150 with bar.x = 0 give 99.5 to 151.
    const double left = std::max(bar.x, bar.x + std::min(a, b) - 0.5);
    const double right = std::min(bar.x + bar.w, bar.x + std::max(a, b) + 1.0);
    return {left, bar.y, right - left, bar.h};
}

MeterRect LevelMeter::holdDirtyRect(const MeterRect& bar, double decibels) const
{
    // The label sits right of the line, or left of it near the end: 48 pixels on
    // either side of the marker, kept inside the bar.
    const double p = holdX(bar, decibels);
    const double left = std::max(bar.x, p - kHoldSliceWidth);
    const double right = std::min(bar.x + bar.w, p + kHoldSliceWidth);
    return {left, bar.y, std::max(0.0, right - left), bar.h};
}

} // namespace aurovel
