#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "dialogs/ChartLegendModel.h"
#include "dialogs/ChartModel.h"

using namespace aurovel;

namespace {

// A 212 x 112 view: with the margin of 6, a plot area of 200 x 100 from (6, 6).
ChartModel linearChart(std::vector<ChartPoint> points = {})
{
    ChartModel model;
    model.setXAxis({0.0f, 1.0f, 0.25f, 0.125f, false});
    model.setYAxis({0.0f, 1.0f, 0.25f, 0.125f, false});
    model.setViewSize(212.0f, 112.0f);
    model.setPoints(std::move(points));
    return model;
}

ChartModel logChart()
{
    ChartModel model;
    model.setXAxis({20.0f, 20000.0f, 0.0f, 0.0f, true});
    model.setYAxis({-60.0f, 24.0f, 12.0f, 3.0f, false});
    model.setViewSize(212.0f, 112.0f);
    return model;
}

const float kNaN = std::numeric_limits<float>::quiet_NaN();

} // namespace

TEST(ChartModel, DefaultsAreTheSpectrumAxes)
{
    ChartModel model;
    EXPECT_EQ(model.xAxis().minimum, 20.0f);
    EXPECT_EQ(model.xAxis().maximum, 20000.0f);
    EXPECT_TRUE(model.xAxis().logScale);
    EXPECT_EQ(model.yAxis().minimum, -60.0f);
    EXPECT_EQ(model.yAxis().maximum, 0.0f);
    EXPECT_FALSE(model.yAxis().logScale);
    EXPECT_EQ(model.marginWidth(), 6.0f);
}

TEST(ChartModel, MapsBothWaysOnLinearAndLogarithmicAxes)
{
    struct Case {
        bool log;
        float x;
        float h;
    };
    const Case cases[] = {
        {false, 0.0f, 6.0f}, {false, 0.5f, 106.0f}, {false, 1.0f, 206.0f}, {false, 1.5f, 306.0f},
        {true, 20.0f, 6.0f}, {true, 20000.0f, 206.0f},
        // 632.46 Hz is the geometric middle of 20 and 20000.
        {true, 632.4555f, 106.0f},
    };
    for (const Case& c : cases) {
        ChartModel model = c.log ? logChart() : linearChart();
        EXPECT_NEAR(model.horizontalPositionOfX(c.x), c.h, 1e-3) << c.x;
        EXPECT_NEAR(model.xOfHorizontalPosition(c.h), c.x, std::fabs(c.x) * 1e-4 + 1e-5) << c.h;
    }
    // y grows downwards: the minimum at the bottom of the plot area.
    struct YCase {
        float y;
        float v;
    };
    const ChartModel model = linearChart();
    for (const YCase& c : {YCase{0.0f, 106.0f}, YCase{1.0f, 6.0f}, YCase{0.25f, 81.0f}}) {
        EXPECT_NEAR(model.verticalPositionOfY(c.y), c.v, 1e-4) << c.y;
        EXPECT_NEAR(model.yOfVerticalPosition(c.v), c.y, 1e-5) << c.v;
    }
}

TEST(ChartModel, UndrawableValuesSitAtTheMinimumEdgeAndPositionsAreNotClamped)
{
    ChartModel model = logChart();
    EXPECT_NEAR(model.horizontalPositionOfX(kNaN), 6.0f, 1e-4);
    EXPECT_NEAR(model.horizontalPositionOfX(-5.0f), 6.0f, 1e-4);   // log of a negative number
    EXPECT_NEAR(model.verticalPositionOfY(kNaN), 106.0f, 1e-4);
    // -200 dB on a -60 ... 24 axis lies far below the plot area.
    EXPECT_GT(model.verticalPositionOfY(-200.0f), 112.0f);
    // A zero range or a view with no room maps to the edge, never to NaN.
    ChartModel flat = linearChart();
    flat.setXAxis({1.0f, 1.0f, 0.0f, 0.0f, false});
    EXPECT_EQ(flat.horizontalPositionOfX(0.5f), 6.0f);
    flat.setViewSize(4.0f, 4.0f);
    EXPECT_EQ(flat.xOfHorizontalPosition(100.0f), 1.0f);
    EXPECT_TRUE(std::isfinite(flat.yOfVerticalPosition(kNaN)));
}

TEST(ChartModel, GridLines)
{
    ChartModel model = linearChart();
    model.setXAxis({0.0f, 1.0f, 0.5f, 0.25f, false});
    const std::vector<ChartGridLine> expected{
        {6.0f, 0.125f}, {56.0f, 0.125f}, {106.0f, 0.125f}, {156.0f, 0.125f}, {206.0f, 0.125f},
        {6.0f, 0.25f},  {106.0f, 0.25f}, {206.0f, 0.25f},
    };
    EXPECT_EQ(model.verticalGridLines(), expected);

    // Logarithmic x: 20 ... 90, 100 ... 900, ... 20000 Hz, truncated positions.
    ChartModel log = logChart();
    const auto lines = log.verticalGridLines();
    ASSERT_EQ(lines.size(), 8u + 9u + 9u + 2u);
    EXPECT_EQ(lines.front().position, 6.0f);
    EXPECT_EQ(lines.back().position, 206.0f);
    for (const auto& line : lines) EXPECT_EQ(line.position, std::trunc(line.position));
    // y from -60 to 24: 29 minor lines every 3 dB, 8 major every 12 dB.
    EXPECT_EQ(log.horizontalGridLines().size(), 29u + 8u);
    // A logarithmic y axis and a spacing of 0 get none; a tiny spacing is not drawn.
    ChartModel none = linearChart();
    none.setYAxis({1.0f, 100.0f, 10.0f, 1.0f, true});
    none.setXAxis({0.0f, 1.0f, 0.0f, 1e-9f, false});
    EXPECT_TRUE(none.horizontalGridLines().empty());
    EXPECT_TRUE(none.verticalGridLines().empty());
}

TEST(ChartModel, HitTestFindsTheFirstPointWhoseBoxHoldsTheClick)
{
    // Points at (56, 56) and (60, 56) in view coordinates: their boxes overlap.
    ChartModel model = linearChart({{0.25f, 0.5f}, {0.27f, 0.5f}, {1.0f, 1.0f}});
    struct Case {
        float h, v;
        int expected;
    };
    const Case cases[] = {
        {56.0f, 56.0f, 0}, {52.0f, 56.0f, 0}, {51.9f, 56.0f, -1}, {62.0f, 56.0f, 0},
        {65.0f, 56.0f, 1},  {56.0f, 48.0f, 0}, {56.0f, 47.9f, -1}, {56.0f, 62.0f, 0},
        {56.0f, 62.1f, -1}, {206.0f, 6.0f, 2}, {150.0f, 80.0f, -1},
    };
    for (const Case& c : cases) EXPECT_EQ(model.findClosestPoint(c.h, c.v), c.expected) << c.h << "," << c.v;
    EXPECT_EQ(ChartModel().findClosestPoint(0.0f, 0.0f), -1);
}

TEST(ChartModel, InsertionKeepsTheEndsAndTheOrder)
{
    struct Case {
        ChartPoint q;
        int index;
        float x;
    };
    const Case cases[] = {
        {{0.5f, 0.3f}, 1, 0.5f},
        {{0.8f, 0.3f}, 2, 0.8f},
        // Left of the first point: just after it, x kept inside the range.
        {{-0.5f, 0.3f}, 1, 0.01f},
        // Right of the last point: just before it.
        {{2.0f, 0.3f}, 2, 0.99f},
        {{kNaN, kNaN}, 1, 0.01f},
    };
    for (const Case& c : cases) {
        ChartModel model = linearChart({{0.0f, 1.0f}, {0.6f, 0.5f}, {1.0f, 1.0f}});
        EXPECT_EQ(model.addPoint(c.q), c.index);
        ASSERT_EQ(model.count(), 4);
        EXPECT_FLOAT_EQ(model.points()[static_cast<size_t>(c.index)].x, c.x);
        EXPECT_EQ(model.points().front(), (ChartPoint{0.0f, 1.0f}));
        EXPECT_EQ(model.points().back(), (ChartPoint{1.0f, 1.0f}));
    }
    // With fewer than two points the point goes in x order (nothing to keep).
    ChartModel empty = linearChart();
    EXPECT_EQ(empty.addPoint({0.5f, 0.5f}), 0);
    EXPECT_EQ(empty.addPoint({0.2f, 0.5f}), 0);
    EXPECT_EQ(empty.addPoint({0.9f, 0.5f}), 1);
}

TEST(ChartModel, DraggingStopsShortOfNeighboursAndInsideTheRanges)
{
    struct Case {
        int index;
        ChartPoint to;
        bool verticalOnly;
        ChartPoint expected;
    };
    const Case cases[] = {
        {1, {0.45f, 0.2f}, false, {0.45f, 0.2f}},
        {1, {0.9f, 0.2f}, false, {0.69f, 0.2f}},   // past the next point
        {1, {0.0f, 0.2f}, false, {0.01f, 0.2f}},   // past the previous one
        {1, {0.45f, 5.0f}, false, {0.45f, 1.0f}},  // above the y range
        {1, {0.45f, -5.0f}, false, {0.45f, 0.0f}},
        {1, {0.45f, 0.2f}, true, {0.3f, 0.2f}},    // Shift: vertically only
        {0, {0.5f, 0.2f}, false, {0.0f, 0.2f}},    // the ends move vertically only
        {3, {0.5f, 0.2f}, false, {1.0f, 0.2f}},
        {1, {kNaN, kNaN}, false, {0.01f, 0.0f}},
    };
    for (const Case& c : cases) {
        ChartModel model = linearChart({{0.0f, 1.0f}, {0.3f, 0.5f}, {0.7f, 0.5f}, {1.0f, 1.0f}});
        ASSERT_TRUE(model.movePoint(c.index, c.to, c.verticalOnly));
        EXPECT_FLOAT_EQ(model.points()[static_cast<size_t>(c.index)].x, c.expected.x) << c.index;
        EXPECT_FLOAT_EQ(model.points()[static_cast<size_t>(c.index)].y, c.expected.y) << c.index;
        EXPECT_EQ(model.count(), 4);
    }
}

TEST(ChartModel, IndexesAreClamped)
{
    ChartModel model = linearChart({{0.0f, 1.0f}, {0.5f, 0.5f}, {1.0f, 1.0f}});
    EXPECT_EQ(model.clampedIndex(-3), 0);
    EXPECT_EQ(model.clampedIndex(7), 2);
    EXPECT_EQ(linearChart().clampedIndex(0), -1);
    // Out of range: bounds of the nearest point, nothing moved or removed.
    const ChartPoint q = model.keepPointInBounds({0.9f, 0.5f}, 99);
    EXPECT_FLOAT_EQ(q.x, 0.9f);   // the last point: up to the end of the range
    EXPECT_FALSE(model.movePoint(-1, {0.5f, 0.5f}));
    EXPECT_FALSE(model.movePoint(3, {0.5f, 0.5f}));
    EXPECT_FALSE(model.removePoint(3));
    EXPECT_FALSE(model.nudgePoint(-2, 1, 1));
    EXPECT_EQ(linearChart().keepPointInBounds({2.0f, 2.0f}, 0), (ChartPoint{1.0f, 1.0f}));
}

TEST(ChartModel, RemovingKeepsTheEnds)
{
    ChartModel model = linearChart({{0.0f, 1.0f}, {0.3f, 0.5f}, {0.7f, 0.5f}, {1.0f, 1.0f}});
    EXPECT_FALSE(model.removePoint(0));
    EXPECT_FALSE(model.removePoint(3));
    EXPECT_TRUE(model.removePoint(2));
    EXPECT_TRUE(model.removePoint(1));
    EXPECT_FALSE(model.removePoint(1));
    EXPECT_EQ(model.count(), 2);
}

TEST(ChartModel, KeyboardStepsFollowTheAxisScale)
{
    ChartModel model = logChart();
    model.setPoints({{20.0f, 0.0f}, {1000.0f, 0.0f}, {20000.0f, 0.0f}});
    ASSERT_TRUE(model.nudgePoint(1, 1, 1));
    // One step is 1 % of the plot: a factor of 1000^(1/100) on x, 0.84 dB on y.
    EXPECT_NEAR(model.points()[1].x, 1000.0f * std::pow(1000.0f, 0.01f), 0.05f);
    EXPECT_NEAR(model.points()[1].y, 0.84f, 1e-4);
    ASSERT_TRUE(model.nudgePoint(2, 5, -10));   // the last point only moves vertically
    EXPECT_EQ(model.points()[2].x, 20000.0f);
    EXPECT_NEAR(model.points()[2].y, -8.4f, 1e-4);
    ASSERT_TRUE(model.nudgePoint(0, 0, -1000));
    EXPECT_EQ(model.points()[0].y, -60.0f);
}

TEST(ChartModel, FlattenedLists)
{
    EXPECT_EQ(ChartModel::pointsFromList({0.0, 1.0, 0.5, 0.25, 1.0}),
              (std::vector<ChartPoint>{{0.0f, 1.0f}, {0.5f, 0.25f}}));
    EXPECT_EQ(ChartModel::pointsFromList({std::nan(""), 1e300}), (std::vector<ChartPoint>{{0.0f, 3.0e38f}}));
    EXPECT_EQ(ChartModel::listFromPoints({{0.0f, 1.0f}, {0.5f, 0.25f}}), (std::vector<double>{0.0, 1.0, 0.5, 0.25}));
}

TEST(ChartLegendModel, LabelsAndTheirPlaces)
{
    ChartLegendModel legend;
    legend.setMinimum(-80.0f);
    legend.setMaximum(0.0f);
    legend.setUnit(10.0f);
    legend.setFormat("%3.0f dB");
    const auto labels = legend.labels();
    ASSERT_EQ(labels.size(), 9u);
    EXPECT_EQ(labels.front(), "-80 dB");
    EXPECT_EQ(labels.back(), "  0 dB");
    // The lowest label at the bottom of a 172-high view, the highest 160 above.
    EXPECT_FLOAT_EQ(legend.labelBottom(0, 172.0f), 172.0f);
    EXPECT_FLOAT_EQ(legend.labelBottom(8, 172.0f), 12.0f);

    legend.setUnit(0.0f);
    EXPECT_TRUE(legend.values().empty());
    legend.setUnit(std::nanf(""));
    EXPECT_TRUE(legend.values().empty());
    legend.setUnit(1e-6f);
    EXPECT_TRUE(legend.values().empty());
}

TEST(ChartLegendModel, FormatsOneNumberSafely)
{
    struct Case {
        const char* format;
        float value;
        const char* expected;
    };
    const Case cases[] = {
        {"%3.0f %%", 25.0f, " 25 %"}, {"%3.0f dB", -60.0f, "-60 dB"}, {"%f", 0.5f, "0.500000"},
        {"%s %n %d", 1.0f, "%s %n %d"}, {"%.1f and %.1f", 2.0f, "2.0 and %.1f"}, {"%999999f", 1.0f, "%999999f"},
        {"Hz", 3.0f, "Hz"}, {"%", 3.0f, "%"},
    };
    for (const Case& c : cases) EXPECT_EQ(ChartLegendModel::formatValue(c.format, c.value), c.expected) << c.format;
}

#include "dialogs/ResponseCurve.h"
#include "filters/FilterFIR.h"
#include "filters/HighPassFilter.h"
#include "filters/LowPassFilter.h"

TEST(ResponseCurve, MatchesTheEffectsOwnCurveForFewTaps)
{
    for (double taps : {3.0, 63.0, 127.0}) {
        LowPassFilter lowPass;
        HighPassFilter highPass;
        for (CutoffFilter* filter : {static_cast<CutoffFilter*>(&lowPass), static_cast<CutoffFilter*>(&highPass)}) {
            ASSERT_TRUE(filter->setSteepness(taps));
            const auto design = filter->designCoefficients(44100.0);
            const auto exact = FilterFIR::responseCurve(design, 44100.0);
            const auto curve = ResponseCurve::points(design, 44100.0);
            ASSERT_EQ(curve.size(), exact.size());
            for (size_t j = 0; j < curve.size(); ++j) {
                EXPECT_FLOAT_EQ(curve[j].x, exact[j].first);
                // Single-precision sums of the effect against double here: close
                // where the chart draws the level (above -90 dB).
                if (exact[j].second > -90.0f) EXPECT_NEAR(curve[j].y, exact[j].second, 0.05f) << taps << " " << j;
            }
        }
    }
}

TEST(ResponseCurve, ManyTapsGiveASelectionOfExactBinsQuickly)
{
    const auto bins = ResponseCurve::bins(4096);
    ASSERT_LE(bins.size(), ResponseCurve::kDefaultMaxPoints);
    EXPECT_EQ(bins.front(), 0u);
    EXPECT_EQ(bins.back(), 8u * 4096u - 1u);
    EXPECT_TRUE(std::is_sorted(bins.begin(), bins.end()));
    EXPECT_EQ(std::adjacent_find(bins.begin(), bins.end()), bins.end());
    // Every one of the low bins is there.
    for (size_t j = 0; j < 50; ++j) EXPECT_EQ(bins[j], j);

    LowPassFilter filter;
    ASSERT_TRUE(filter.setSteepness(4096.0));
    const auto design = filter.designCoefficients(44100.0);
    const auto curve = ResponseCurve::points(design, 44100.0);
    ASSERT_EQ(curve.size(), bins.size());
    // Pass band at 0 dB, stop band far down.
    for (size_t k = 0; k < curve.size(); ++k) {
        if (curve[k].x > 100.0f && curve[k].x < 3500.0f) EXPECT_NEAR(curve[k].y, 0.0f, 0.01f) << curve[k].x;
        if (curve[k].x > 4500.0f) EXPECT_LT(curve[k].y, -60.0f) << curve[k].x;
    }
    EXPECT_TRUE(ResponseCurve::points({0.5f, 0.5f}, 44100.0).empty());
    EXPECT_TRUE(ResponseCurve::points(design, std::nan("")).empty());
}
