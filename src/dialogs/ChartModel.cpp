/*
 * Maps chart data to view pixels and back, builds grid lines, and edits a list of points kept in x
 * order. Every mapping first passes values through transform (natural log on a log axis), so both
 * scales share one linear interpolation inside the margin-inset plot area. The y direction is
 * inverted because view y grows downwards. The grid builders and the point editors call these
 * mappings. addPoint, keepPointInBounds and movePoint together keep interior points between their
 * neighbours and the ends fixed in x.
 */
#include "dialogs/ChartModel.h"

#include <algorithm>
#include <cmath>

namespace aurovel {

namespace {

float finiteOr(float value, float fallback)
{
    // Turns NaN and infinite input into a fallback before it reaches the point list or the view
    // size.
    return std::isfinite(value) ? value : fallback;
}

// max(lo, min(hi, value)), defined also when lo > hi (lo wins).
float limit(float value, float lo, float hi)
{
    return std::max(lo, std::min(hi, value));
}

} // namespace

ChartModel::ChartModel()
{
    // The arguments are minimum, maximum, major grid, minor grid and log scale.
    mX = ChartAxis{20.0f, 20000.0f, 100.0f, 10.0f, true};
    mY = ChartAxis{-60.0f, 0.0f, 6.0f, 3.0f, false};
}

void ChartModel::setViewSize(float width, float height)
{
    mWidth = finiteOr(width, 0.0f);
    mHeight = finiteOr(height, 0.0f);
}

float ChartModel::plotWidth() const
{
    // A view narrower than both margins gives a zero-width plot, which the inverse mappings treat
    // as having no plot area.
    return std::max(0.0f, mWidth - 2.0f * mMargin);
}

float ChartModel::plotHeight() const
{
    return std::max(0.0f, mHeight - 2.0f * mMargin);
}

float ChartModel::transform(const ChartAxis& axis, float value) const
{
    // std::log gives -infinity for 0 and NaN for a negative value.
    return axis.logScale ? std::log(value) : value;
}

float ChartModel::untransform(const ChartAxis& axis, float value) const
{
    return axis.logScale ? std::exp(value) : value;
}

// --- Mapping ----------------------------------------------------------------------

float ChartModel::horizontalPositionOfX(float x) const
{
    const float lo = transform(mX, mX.minimum);
    const float hi = transform(mX, mX.maximum);
    float t = transform(mX, x);
    // For example, take a log axis from 20 to 20000, margin 6 and a plot 300 wide: x = 200 lies a
    // third of the way in log space (ln 10 / ln 1000), so it maps to 6 + 100 = 106.
    if (std::isnan(t)) t = lo;
    const float span = hi - lo;
    // A zero, infinite or NaN span (equal bounds, or a log axis with a bound at or below 0) puts
    // every value at the left margin.
    if (!(span != 0.0f) || !std::isfinite(span)) return mMargin;
    return mMargin + (t - lo) / span * plotWidth();
}

float ChartModel::verticalPositionOfY(float y) const
{
    const float lo = transform(mY, mY.minimum);
    const float hi = transform(mY, mY.maximum);
    float t = transform(mY, y);
    if (std::isnan(t)) t = lo;
    const float span = hi - lo;
    if (!(span != 0.0f) || !std::isfinite(span)) return mHeight - mMargin;
    // Measured up from the plot's bottom edge, since y grows downwards; with height 132, margin 6
    // and y from -60 to 0, y = -30 maps to 132 - 6 - 60 = 66.
    return mHeight - mMargin - (t - lo) / span * plotHeight();
}

float ChartModel::xOfHorizontalPosition(float h) const
{
    const float lo = transform(mX, mX.minimum);
    const float hi = transform(mX, mX.maximum);
    const float plot = plotWidth();
    // With no plot area or a non-finite position, the axis minimum stands in for the value.
    if (!(plot > 0.0f) || !std::isfinite(h)) return mX.minimum;
    const float value = untransform(mX, lo + (h - mMargin) / plot * (hi - lo));
    return std::isfinite(value) ? value : mX.minimum;
}

float ChartModel::yOfVerticalPosition(float v) const
{
    const float lo = transform(mY, mY.minimum);
    const float hi = transform(mY, mY.maximum);
    const float plot = plotHeight();
    if (!(plot > 0.0f) || !std::isfinite(v)) return mY.minimum;
    // The distance up from the plot's bottom edge, as a fraction of its height, is interpolated in
    // transformed space and then untransformed.
    const float value = untransform(mY, lo + (mHeight - mMargin - v) / plot * (hi - lo));
    return std::isfinite(value) ? value : mY.minimum;
}

// --- Grid -------------------------------------------------------------------------

std::vector<ChartGridLine> ChartModel::linearLines(const ChartAxis& axis, bool vertical) const
{
    std::vector<ChartGridLine> lines;
    const float first = vertical ? mMargin : mMargin;
    const float last = vertical ? mWidth - mMargin : mHeight - mMargin;
    const std::pair<float, float> kinds[] = {{axis.minorGrid, 0.125f}, {axis.majorGrid, 0.25f}};
    for (const auto& [spacing, width] : kinds) {
        if (!(spacing > 0.0f) || !std::isfinite(spacing) || !std::isfinite(axis.minimum) ||
            !std::isfinite(axis.maximum) || !(axis.maximum > axis.minimum)) {
            continue;
        }
        // A spacing so tiny that lines would flood the list gets no lines at all for that kind.
        if ((axis.maximum - axis.minimum) / spacing > static_cast<float>(kMaximumGridLines)) continue;
        // Starts at a multiple of the spacing at or below the minimum: y from -60 to 0 with minor
        // spacing 3 gives 21 lines at -60, -57, ..., 0, then major spacing 6 gives 11 more.
        const float start = std::floor(axis.minimum / spacing) * spacing;
        for (size_t k = 0; k <= kMaximumGridLines; ++k) {
            const float value = start + static_cast<float>(k) * spacing;
            if (value > axis.maximum) break;
            const float position = vertical ? horizontalPositionOfX(value) : verticalPositionOfY(value);
            // Lines more than half a pixel outside the plot edges are dropped, which catches a
            // first multiple that falls below the minimum.
            if (position < first - 0.5f || position > last + 0.5f) continue;
            lines.push_back({position, width});
        }
    }
    return lines;
}

std::vector<ChartGridLine> ChartModel::verticalGridLines() const
{
    if (!mX.logScale) return linearLines(mX, true);
    std::vector<ChartGridLine> lines;
    if (!(mX.minimum > 0.0f) || !(mX.maximum > mX.minimum) || !std::isfinite(mX.maximum)) return lines;
    const int firstDecade = static_cast<int>(std::floor(std::log10(mX.minimum)));
    const int lastDecade = static_cast<int>(std::floor(std::log10(mX.maximum)));
    // Gives up on ranges spanning more than 60 decades, which bounds the loop.
    if (lastDecade - firstDecade > 60) return lines;
    for (int e = firstDecade; e <= lastDecade; ++e) {
        for (int m = 1; m <= 9; ++m) {
            const float value = static_cast<float>(m) * std::pow(10.0f, static_cast<float>(e));
            // For example, 20 to 20000 touches the decades 10 to 10000: 10 is skipped, 20 ... 90,
            // 100 ... 9000, 10000 and 20000 are kept, and 30000 and up are skipped.
            if (value < mX.minimum || value > mX.maximum) continue;
            lines.push_back({std::trunc(horizontalPositionOfX(value)), 0.25f});
        }
    }
    return lines;
}

std::vector<ChartGridLine> ChartModel::horizontalGridLines() const
{
    if (mY.logScale) return {};
    return linearLines(mY, false);
}

// --- Points -------------------------------------------------------------------------

std::vector<ChartPoint> ChartModel::pointsFromList(const std::vector<double>& list)
{
    std::vector<ChartPoint> points;
    points.reserve(list.size() / 2);
    for (size_t i = 0; i + 1 < list.size(); i += 2) {
        const double x = std::isfinite(list[i]) ? list[i] : 0.0;
        const double y = std::isfinite(list[i + 1]) ? list[i + 1] : 0.0;
        // Clamped below float's largest value so the narrowing conversion stays in range.
        points.push_back({static_cast<float>(std::clamp(x, -3.0e38, 3.0e38)),
                          static_cast<float>(std::clamp(y, -3.0e38, 3.0e38))});
    }
    return points;
}

std::vector<double> ChartModel::listFromPoints(const std::vector<ChartPoint>& points)
{
    std::vector<double> list;
    list.reserve(points.size() * 2);
    for (const ChartPoint& p : points) {
        list.push_back(p.x);
        list.push_back(p.y);
    }
    return list;
}

int ChartModel::clampedIndex(int index) const
{
    if (mPoints.empty()) return -1;
    return std::clamp(index, 0, count() - 1);
}

int ChartModel::findClosestPoint(float h, float v) const
{
    for (int i = 0; i < count(); ++i) {
        const float ph = horizontalPositionOfX(mPoints[static_cast<size_t>(i)].x);
        const float pv = verticalPositionOfY(mPoints[static_cast<size_t>(i)].y);
        // The first hit in list order wins, not the nearest; the box is lopsided (4 left, 6 right,
        // 8 above, 6 below).
        if (ph - 4.0f <= h && h <= ph + 6.0f && pv - 8.0f <= v && v <= pv + 6.0f) return i;
    }
    return -1;
}

int ChartModel::addPoint(ChartPoint q)
{
    q.x = finiteOr(q.x, mX.minimum);
    q.y = finiteOr(q.y, mY.minimum);
    const int n = count();
    // With points at x 20, 1000 and 20000, q.x = 500 finds index 1 and is inserted between the
    // first two.
    auto greater = std::find_if(mPoints.begin(), mPoints.end(), [&](const ChartPoint& p) { return p.x > q.x; });
    int i = static_cast<int>(greater - mPoints.begin());
    if (n >= 2) {
        // Clamping keeps the ends first and last: q.x = 30000 would land at index 3, is moved to
        // 2, and its x is limited to just inside 20000.
        i = std::clamp(i, 1, n - 1);
        // limit lets the lower bound win when the range is narrower than twice kMinimumSpacing.
        q.x = limit(q.x, mX.minimum + kMinimumSpacing, mX.maximum - kMinimumSpacing);
    }
    mPoints.insert(mPoints.begin() + i, q);
    return i;
}

ChartPoint ChartModel::keepPointInBounds(ChartPoint q, int index) const
{
    q.x = finiteOr(q.x, mX.minimum);
    q.y = finiteOr(q.y, mY.minimum);
    const int i = clampedIndex(index);
    if (i >= 0) {
        // Neighbours are read from the current list, so an interior point keeps at least
        // kMinimumSpacing from each; the first and last points are limited only by the axis range.
        const float lower = i > 0 ? mPoints[static_cast<size_t>(i - 1)].x + kMinimumSpacing : mX.minimum;
        const float upper = i < count() - 1 ? mPoints[static_cast<size_t>(i + 1)].x - kMinimumSpacing : mX.maximum;
        q.x = limit(q.x, lower, upper);
    }
    // A second clamp to the axis also covers neighbours that lie outside the range, and the case
    // of no points (index -1).
    q.x = limit(q.x, mX.minimum, mX.maximum);
    q.y = limit(q.y, mY.minimum, mY.maximum);
    return q;
}

bool ChartModel::movesHorizontally(int index) const
{
    return index > 0 && index < count() - 1;
}

bool ChartModel::movePoint(int index, ChartPoint q, bool verticalOnly)
{
    if (index < 0 || index >= count()) return false;
    ChartPoint& point = mPoints[static_cast<size_t>(index)];
    // For ends and vertical-only drags the requested x is discarded before bounding.
    if (verticalOnly || !movesHorizontally(index)) q.x = point.x;
    const ChartPoint bounded = keepPointInBounds(q, index);
    // An end keeps its x even when it lies outside the range shown.
    point.x = (verticalOnly || !movesHorizontally(index)) ? point.x : bounded.x;
    point.y = bounded.y;
    return true;
}

bool ChartModel::canRemovePoint(int index) const
{
    return movesHorizontally(index);
}

bool ChartModel::removePoint(int index)
{
    if (!canRemovePoint(index)) return false;
    mPoints.erase(mPoints.begin() + index);
    return true;
}

bool ChartModel::nudgePoint(int index, int xSteps, int ySteps)
{
    if (index < 0 || index >= count()) return false;
    const ChartPoint p = mPoints[static_cast<size_t>(index)];
    auto step = [&](const ChartAxis& axis, float value, int steps) {
        if (steps == 0) return value;
        const float lo = transform(axis, axis.minimum);
        const float hi = transform(axis, axis.maximum);
        float t = transform(axis, value);
        if (!std::isfinite(t)) t = lo;
        // One step is 1 percent of the transformed span: on the default log x axis it multiplies x
        // by 1000^0.01, about 1.07; on the default y axis it moves 0.6.
        const float moved = untransform(axis, t + static_cast<float>(steps) * kKeyboardStep * (hi - lo));
        return std::isfinite(moved) ? moved : value;
    };
    // The stepped point still goes through movePoint, so ends move only in y and interior points
    // stay between their neighbours.
    return movePoint(index, {step(mX, p.x, xSteps), step(mY, p.y, ySteps)});
}

} // namespace aurovel
