/*
 * Checks how RulerScale picks a tick unit and division count from the span a few hundred pixels
 * cover, and its tick labels in each time unit. It also checks where labels may sit on a ruler and
 * the amplitude ruler's track names and texts. Scales come from a ViewGeometry built by ruler(),
 * whose zoom counts frames per pixel: at zoom 1 and 44100 frames a second, 0.005 s lies 220.5
 * pixels in.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "foundation/Log.h"
#include "view/RulerScale.h"
#include "view/ViewGeometry.h"

using namespace aurovel;

namespace {

// Builds a 20-pixel-high view over an hour of sound at the given zoom, scroll position, width and
// rate. Only these settings vary between cases.
ViewGeometry ruler(double zoom, double originX = 0, double width = 800, double rate = 44100)
{
    ViewGeometry g;
    g.setSampleRate(rate);
    g.setSize(width, 20);
    g.setTotalTime(3600);
    g.setZoomOnly(zoom);
    g.scrollToPixel(originX);
    return g;
}

} // namespace

TEST(RulerScale, SecondsAtOneFrameAPixel)
{
    // 500 pixels cover 0.0113 s: u = 0.01 s spans 441 pixels, so it is halved.
    const RulerScale scale = RulerScale::forView(2, ruler(1));
    EXPECT_DOUBLE_EQ(scale.unit, 0.005);
    EXPECT_EQ(scale.divisions, 5);
    ASSERT_GE(scale.ticks.size(), 4u);
    EXPECT_EQ(scale.ticks[0].label, "0.000");
    EXPECT_EQ(scale.ticks[1].label, "0.005");
    EXPECT_NEAR(scale.ticks[1].left, 220.5, 1e-9);
}

TEST(RulerScale, UnitTables)
{
    const struct {
        double s, unit;
        int divisions;
    } time[] = {{0.0005, 0.001, 10}, {0.002, 0.005, 5}, {0.05, 0.1, 10}, {0.5, 1, 10}, {30, 60, 6}, {599, 900, 3}, {601, 3600, 6}};
    // timeUnit maps a span in seconds to a unit and a division count. For example, 599 s gives 900
    // s in 3 divisions, and 601 s gives 3600 s in 6.
    for (const auto& r : time) {
        double u;
        int d;
        RulerScale::timeUnit(r.s, u, d);
        EXPECT_DOUBLE_EQ(u, r.unit) << r.s;
        EXPECT_EQ(d, r.divisions) << r.s;
    }
    const struct {
        double s, fps, unit;
        int divisions;
    } frames[] = {{0.0005, 25, 1.0 / 250, 10}, {0.025, 25, 1.0 / 25, 2}, {0.025, 30, 5.0 / 30, 5}, {0.05, 24, 0.25, 6},
                  {0.15, 30, 10.0 / 30, 10},   {0.25, 30, 0.5, 3},        {0.15, 25, 1, 5},           {0.5, 30, 1, 6},
                  {700, 24, 3600, 6}};
    // timeFramesUnit also depends on the frame rate: 0.025 s gives one frame in 2 divisions at 25
    // fps, but five frames in 5 at 30 fps.
    for (const auto& r : frames) {
        double u;
        int d;
        RulerScale::timeFramesUnit(r.s, r.fps, u, d);
        EXPECT_DOUBLE_EQ(u, r.unit) << r.s << " at " << r.fps;
        EXPECT_EQ(d, r.divisions) << r.s << " at " << r.fps;
    }
    LogCapture log;
    double u;
    int d;
    // 29.97 is logged as unsupported and gets a unit of 0.5 s in 10 divisions instead of failing.
    RulerScale::timeFramesUnit(0.5, 29.97, u, d);
    EXPECT_TRUE(log.contains("Unsupported frame rate"));
    EXPECT_DOUBLE_EQ(u, 0.5);
    EXPECT_EQ(d, 10);

    const struct {
        double feet, unit;
        int divisions;
    } feet[] = {{0.3, 2.0 / 3, 16}, {0.7, 2.0 / 3, 8}, {3, 20.0 / 3, 10}, {0.15, 1.0 / 3, 8}, {0.05, 1.0 / 12, 2}, {0.005, 1.0 / 240, 10}};
    for (const auto& r : feet) {
        double fu;
        int fd;
        // Feet units are fractions such as 2/3, 1/12 and 1/240 of a foot, hence a tolerance rather
        // than exact equality.
        RulerScale::feetFramesUnit(r.feet, fu, fd);
        EXPECT_NEAR(fu, r.unit, 1e-12) << r.feet;
        EXPECT_EQ(fd, r.divisions) << r.feet;
    }
    EXPECT_TRUE(RulerScale::isHalfTick(1, 3));
    EXPECT_TRUE(RulerScale::isHalfTick(5, 10));
    EXPECT_FALSE(RulerScale::isHalfTick(4, 10));
    EXPECT_FALSE(RulerScale::isHalfTick(1, 6));
}

TEST(RulerScale, LabelsInEachUnit)
{
    const struct {
        int units;
        double zoom, originX;
        const char* second;   // label of the second tick
    } rows[] = {
        {1, 441, 0, "0:01"},          // 50 pixels cover 0.5 s: a label a second
        {1, 44.1, 0, "0:00.1"},
        {1, 44100 * 2, 0, "5:00"},
        {3, 1, 0, "100"},             // 100 frames a label
        {3, 100, 0, "10k"},
        {3, 20000, 0, "5m"},
        {5, 441, 0, "0:01:00"},       // a second a label at 25 fps
        {4, 5, 0, "0:00:01"},         // a frame a label
        {4, 1, 0, "0:00:00.5"},       // ticks closer than a frame show tenths
        {7, 44.1, 0, "0' 8"},         // 8 frames a label
        {7, 441, 0, "5'"},
        {8, 441, 0, "50"},
        {2, 44100, 0, "100"},
        {2, 4.41, 0, "0.01"},
    };
    // Each row names the label of the second tick. Unit 3 shortens large frame counts with
    // suffixes such as k and m, and unit 4 shows tenths when ticks fall closer than a frame.
    for (const auto& r : rows) {
        const RulerScale scale = RulerScale::forView(r.units, ruler(r.zoom, r.originX));
        ASSERT_GE(scale.ticks.size(), 2u) << r.units << " at " << r.zoom;
        EXPECT_EQ(scale.ticks[1].label, r.second) << r.units << " at " << r.zoom;
    }
    // Units 0 and 9, and a zero-width ruler, produce no ticks at all.
    EXPECT_TRUE(RulerScale::forView(0, ruler(1)).ticks.empty());
    EXPECT_TRUE(RulerScale::forView(9, ruler(1)).ticks.empty());
    EXPECT_TRUE(RulerScale::forView(1, ruler(1, 0, 0)).ticks.empty());
}

TEST(RulerScale, EveryUnitAtEveryZoomGivesAFewTicksInOrder)
{
    // Sweeps units 1 to 8, zooms from 1 up to kMaxZoom by factors of 3, and three rates at a
    // scroll of 12345 pixels. Each combination must give 1 to 200 ticks with strictly increasing
    // positions and nonempty labels after the first.
    for (int units = 1; units <= 8; ++units) {
        for (double zoom = 1; zoom <= ViewGeometry::kMaxZoom; zoom *= 3) {
            for (double rate : {8000.0, 44100.0, 192000.0}) {
                const RulerScale scale = RulerScale::forView(units, ruler(zoom, 12345, 1000, rate));
                ASSERT_FALSE(scale.ticks.empty()) << units << " " << zoom << " " << rate;
                EXPECT_LE(scale.ticks.size(), 200u) << units << " " << zoom << " " << rate;
                EXPECT_GT(scale.width, 0.0);
                for (size_t i = 1; i < scale.ticks.size(); ++i) {
                    EXPECT_GT(scale.ticks[i].left, scale.ticks[i - 1].left);
                    EXPECT_FALSE(scale.ticks[i].label.empty());
                }
            }
        }
    }
}

TEST(RulerScale, AmplitudeRulerTexts)
{
    // Without a mask, one track is "-", two are L and R, and more are numbered left and right
    // pairs. guideLabel(0) gives the same text as guideLabel(1).
    EXPECT_EQ(RulerScale::trackNames(1), (std::vector<std::string>{"-"}));
    EXPECT_EQ(RulerScale::trackNames(2), (std::vector<std::string>{"L", "R"}));
    EXPECT_EQ(RulerScale::trackNames(4), (std::vector<std::string>{"1L", "1R", "2L", "2R"}));
    EXPECT_EQ(RulerScale::guideLabel(1), "6");
    EXPECT_EQ(RulerScale::guideLabel(2), "12");
    EXPECT_EQ(RulerScale::guideLabel(0), "6");
    EXPECT_EQ(RulerScale::scaleLabel(2), "2x");
}

TEST(RulerScale, LabelsStayWholeOnTheRuler)
{
    struct Case {
        std::vector<double> ticks, widths;
        std::vector<double> expected;   // NaN: no label
    };
    const double none = std::nan("");
    // On a 300-pixel ruler a label sits 2 pixels right of its tick. The last label moves left
    // until its right edge is at 298 (268 + 30), but is dropped if it would then overlap the one
    // before (252 + 30 passes 268). Labels whose tick is off either edge, that overlap an earlier
    // label, or that are wider than the ruler get NaN.
    const Case cases[] = {
        {{0, 100, 200}, {30, 30, 30}, {2, 102, 202}},             // room everywhere
        {{-20, 80}, {30, 30}, {none, 82}},                         // a tick off the left edge
        {{0, 290}, {30, 30}, {2, 268}},                            // the last label moves in from the right
        {{250, 290}, {30, 30}, {252, none}},                       // ... unless it would touch the one before
        {{100, 350}, {30, 30}, {102, none}},                       // a tick off the right edge
        {{10, 20}, {30, 30}, {12, none}},                          // ticks closer than their labels
        {{0}, {400}, {none}},                                      // a label longer than the ruler
    };
    for (const Case& c : cases) {
        const std::vector<double> got = RulerScale::labelPositions(c.ticks, c.widths, 300);
        ASSERT_EQ(got.size(), c.expected.size());
        for (size_t i = 0; i < got.size(); ++i) {
            if (std::isnan(c.expected[i])) EXPECT_TRUE(std::isnan(got[i])) << c.ticks[i] << " gave " << got[i];
            else EXPECT_DOUBLE_EQ(got[i], c.expected[i]) << c.ticks[i];
        }
    }
}

TEST(RulerScale, TrackNamesShrinkToTheirBands)
{
    // Worked from the table: a name never exceeds the 14-pixel cap. A 10.6-pixel band gets 9 and a
    // 7-pixel band gets 6, while 6.9, 0 and NaN all get 0.
    const std::pair<double, int> cases[] = {{200, 14}, {16, 14}, {10.6, 9}, {7, 6}, {6.9, 0}, {0, 0}, {std::nan(""), 0}};
    for (auto [band, pixels] : cases) EXPECT_EQ(RulerScale::trackNamePixels(band, 14), pixels) << band;
}

TEST(RulerScale, TrackNamesFromSpeakerPositions)
{
    using Names = std::vector<std::string>;
    struct Case {
        int tracks;
        uint32_t mask;
        Names names;
    };
    // With a nonzero mask the names follow the speaker positions. A zero mask falls back to
    // numbered pairs, and a mask for more positions than there are tracks falls back to plain L
    // and R. A position without a name gives "-".
    const Case cases[] = {
        {6, 0x3F, {"L", "R", "C", "LFE", "Ls", "Rs"}},
        {6, 0x60F, {"L", "R", "C", "LFE", "Ls", "Rs"}},
        {8, 0x63F, {"L", "R", "C", "LFE", "Lb", "Rb", "Ls", "Rs"}},
        {4, 0x33, {"L", "R", "Ls", "Rs"}},
        {3, 0x7, {"L", "R", "C"}},
        {1, 0x4, {"C"}},
        {6, 0x0, {"1L", "1R", "2L", "2R", "3L", "3R"}},            // no positions
        {2, 0x3F, {"L", "R"}},                                     // a mask for other tracks
        {1, 0x80000000u, {"-"}},                                   // a position without a name
    };
    for (const Case& c : cases) EXPECT_EQ(RulerScale::trackNames(c.tracks, c.mask), c.names) << c.mask;
}
