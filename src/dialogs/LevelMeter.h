#pragma once
// The arithmetic of the input meter (two horizontal bars with hold markers and a
// ruler between them): levels in dB, lit widths, hold-marker label placement,
// ruler ticks and the slices to repaint. Coordinates are the widget's (origin at
// the top left); the left channel's bar is the top strip, the right one the
// bottom strip, and the 14-pixel ruler lies between them.
#include <string>
#include <vector>

namespace aurovel {

struct MeterRect {
    double x = 0.0, y = 0.0, w = 0.0, h = 0.0;
    bool operator==(const MeterRect& o) const { return x == o.x && y == o.y && w == o.w && h == o.h; }
};

struct RulerTick {
    double x = 0.0;        // where the tick is drawn; its label starts 2 pixels right of it
    double decibels = 0.0;
    std::string label;     // "%1.0f", the lowest with " dB"
};

class LevelMeter {
public:
    static constexpr double kRulerHeight = 14.0;
    static constexpr double kHoldSliceWidth = 48.0;

    // 20 log10(scalar) in single precision: minus infinity for silence; NaN and
    // negative values count as silence.
    static float decibelsWithScalar(float scalar);

    double minDecibels() const { return mMinDecibels; }
    double maxDecibels() const { return mMaxDecibels; }
    // A scale whose maximum is not above its minimum is refused.
    bool setRange(double minDecibels, double maxDecibels);

    // The bars and the ruler within bounds (x, y, W, H).
    static MeterRect leftLevelsRect(const MeterRect& bounds);
    static MeterRect rightLevelsRect(const MeterRect& bounds);
    static MeterRect rulerRect(const MeterRect& bounds);

    // The lit width of a bar of width w at `decibels`, clamped to the scale
    // (minus infinity and NaN: 0).
    double litWidth(double width, double decibels) const;
    // Whether a hold marker at `decibels` is drawn (above the scale's minimum).
    bool showsHold(double decibels) const { return decibels > mMinDecibels; }
    // The marker's x in the bar and where its label (of `labelWidth`) starts:
    // right of the line, or left of it when it would pass the bar's right edge - 2.
    double holdX(const MeterRect& bar, double decibels) const;
    double holdLabelX(const MeterRect& bar, double decibels, double labelWidth) const;
    static std::string holdLabel(double decibels);   // "%1.1f"

    // The ruler's ticks for a ruler rect; none when it has no room.
    std::vector<RulerTick> rulerTicks(const MeterRect& ruler) const;
    // The step between labels: 6 dB doubled until labels are 48 pixels apart.
    double rulerStep(double rulerWidth) const;

    // What to repaint when a bar's level goes from `oldDecibels` to `newDecibels`
    // (empty w when nothing changed), and around a hold marker (repaint the old and the new one).
    MeterRect barDirtyRect(const MeterRect& bar, double oldDecibels, double newDecibels) const;
    MeterRect holdDirtyRect(const MeterRect& bar, double decibels) const;

private:
    double mMinDecibels = -60.0;
    double mMaxDecibels = 0.0;
};

} // namespace aurovel
