#pragma once
// The numbers behind a chart of (x, y) points: the mapping between data values
// and view positions on linear or logarithmic axes, the grid lines, and the
// editing of a curve with the mouse or the keyboard (hit testing, inserting a
// point in x order, dragging it between its neighbours, removing it).
//
// View positions are in logical pixels with the origin at the top left of the
// view and y growing downwards; the plot area is the view inset by the margin on
// every side. All arithmetic is single precision.
//
// A curve's first and last points are its ends: a new point always lands between
// them, they are never removed, and they only move vertically.
#include <cstddef>
#include <string>
#include <vector>

namespace aurovel {

struct ChartAxis {
    float minimum = 0.0f;
    float maximum = 1.0f;
    float majorGrid = 0.0f;   // spacing of major grid lines on a linear axis (0 or less: none)
    float minorGrid = 0.0f;   // spacing of minor grid lines on a linear axis (0 or less: none)
    bool logScale = false;
};

struct ChartPoint {
    float x = 0.0f;
    float y = 0.0f;
    bool operator==(const ChartPoint& other) const { return x == other.x && y == other.y; }
};

struct ChartGridLine {
    float position = 0.0f;   // view coordinate (x for vertical lines, y for horizontal ones)
    float width = 0.25f;
    bool operator==(const ChartGridLine& other) const
    {
        return position == other.position && width == other.width;
    }
};

class ChartModel {
public:
    // Smallest distance kept between neighbouring points' x, and between a new
    // point and the ends of the x range.
    static constexpr float kMinimumSpacing = 0.01f;
    // Grid lines drawn at most per axis and kind (a tiny spacing draws none).
    static constexpr size_t kMaximumGridLines = 2000;
    // The keyboard moves a point by this fraction of the plot per step.
    static constexpr float kKeyboardStep = 0.01f;

    // x from 20 to 20000, logarithmic, grid 100 / 10; y from -60 to 0, linear,
    // grid 6 / 3; margin 6.
    ChartModel();

    const ChartAxis& xAxis() const { return mX; }
    const ChartAxis& yAxis() const { return mY; }
    void setXAxis(const ChartAxis& axis) { mX = axis; }
    void setYAxis(const ChartAxis& axis) { mY = axis; }
    float marginWidth() const { return mMargin; }
    void setMarginWidth(float margin) { mMargin = margin; }
    // The view's size in logical pixels.
    void setViewSize(float width, float height);
    float viewWidth() const { return mWidth; }
    float viewHeight() const { return mHeight; }
    // The plot area's size (never below 0).
    float plotWidth() const;
    float plotHeight() const;

    // --- Mapping ------------------------------------------------------------------
    // A value that is not a number (also the logarithm of 0 or less) sits at the
    // axis's minimum edge; positions are not clamped to the plot area.
    float horizontalPositionOfX(float x) const;
    float verticalPositionOfY(float y) const;
    float xOfHorizontalPosition(float h) const;
    float yOfVerticalPosition(float v) const;

    // --- Grid ---------------------------------------------------------------------
    // Linear: minor lines 0.125 wide, then major lines 0.25 wide, each at every
    // multiple of its spacing from the axis's minimum rounded down to one, up to
    // its maximum. Logarithmic x: lines 0.25 wide at 1 ... 9 x 10^e for every
    // decade the range touches, positions truncated to whole pixels, those outside
    // the plot area left out. A logarithmic y axis has no grid.
    std::vector<ChartGridLine> verticalGridLines() const;
    std::vector<ChartGridLine> horizontalGridLines() const;

    // --- Points ---------------------------------------------------------------------
    const std::vector<ChartPoint>& points() const { return mPoints; }
    void setPoints(std::vector<ChartPoint> points) { mPoints = std::move(points); }
    int count() const { return static_cast<int>(mPoints.size()); }
    // A flattened list x0, y0, x1, y1, ... (an unpaired last number is dropped,
    // a non-finite number becomes 0) and back.
    static std::vector<ChartPoint> pointsFromList(const std::vector<double>& list);
    static std::vector<double> listFromPoints(const std::vector<ChartPoint>& points);

    // `index` limited to 0 ... count - 1 (-1 without points).
    int clampedIndex(int index) const;
    // The first point, in order, whose box holds the view position: from 4 left
    // to 6 right of the point and from 8 above to 6 below it. -1 when none does.
    int findClosestPoint(float h, float v) const;
    // Inserts `q` (data units) and answers its index. With two points or more it
    // goes between the first and the last (before the first point whose x is
    // greater, but never before the first nor after the last) with its x kept
    // kMinimumSpacing inside the x range; with fewer it goes in x order. A
    // non-finite value becomes the axis's minimum.
    int addPoint(ChartPoint q);
    // `q` limited for the point at `index` (clamped): x between its neighbours'
    // x (kMinimumSpacing short of each; the x range's ends for the first and last
    // point) and inside the x range, y inside the y range.
    ChartPoint keepPointInBounds(ChartPoint q, int index) const;
    // Moves the point at `index` to `q`, limited as above; with `verticalOnly`
    // (always for the first and the last point) only y changes. False when there
    // is no such point.
    bool movePoint(int index, ChartPoint q, bool verticalOnly = false);
    // Whether the point is not an end (nor missing), so it may be removed.
    bool canRemovePoint(int index) const;
    bool removePoint(int index);
    // The keyboard: moves the point by whole steps of kKeyboardStep of the plot
    // (on the axes' own scales; a step down is towards the minimum).
    bool nudgePoint(int index, int xSteps, int ySteps);
    // Whether the point at `index` may move horizontally.
    bool movesHorizontally(int index) const;

private:
    float transform(const ChartAxis& axis, float value) const;
    float untransform(const ChartAxis& axis, float value) const;
    std::vector<ChartGridLine> linearLines(const ChartAxis& axis, bool vertical) const;

    ChartAxis mX;
    ChartAxis mY;
    float mMargin = 6.0f;
    float mWidth = 0.0f;
    float mHeight = 0.0f;
    std::vector<ChartPoint> mPoints;
};

} // namespace aurovel
